// The engine's code page 1250 messages as the tools display them.
#include <gtest/gtest.h>

#include "cp1250.h"

namespace {

using astrada::tools::cp1250_to_utf8;
using astrada::tools::engine_message;

TEST(Cp1250, EngineMessagesBecomeUtf8) {
    const struct {
        const char* cp1250;
        const char* utf8;
    } cases[] = {
        {"Chyba p\xF8i \xE8ten\xED ze souboru: net.vd", "Chyba při čtení ze souboru: net.vd"},
        {"Soubor x nen\xED platn\xFDm souborem pro automobilovou dopravu",
         "Soubor x není platným souborem pro automobilovou dopravu"},
        {"Soubor s daty chyb\xED nebo je po\x9Akozen", "Soubor s daty chybí nebo je poškozen"},
        {"Nedostatek pam\xECti", "Nedostatek paměti"},
        {"Po\xE8\xE1te\xE8n\xED bod nenalezen\n", "Počáteční bod nenalezen"},
        {"Koncov\xFD bod nenalezen\n", "Koncový bod nenalezen"},
        {"Pr\xF9jezd silnic\xED nenalezen\n", "Průjezd silnicí nenalezen"},
        // The capitals and the rest of the Czech alphabet.
        {"\xC1\xC8\xCF\xC9\xCC\xCD\xD2\xD3\xD8\x8A\x8D\xDA\xD9\xDD\x8E", "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ"},
        {"\xE1\xE8\xEF\xE9\xEC\xED\xF2\xF3\xF8\x9A\x9D\xFA\xF9\xFD\x9E", "áčďéěíňóřšťúůýž"},
        // A byte the code page leaves undefined.
        {"a\x98z", "a\xEF\xBF\xBDz"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_message(c.cp1250), c.utf8) << c.utf8;
}

TEST(Cp1250, FileNamesQuotedByTheEngineStayAsGiven) {
    // A UTF-8 name inside a code page 1250 message must not be converted twice.
    const std::string name = "/tmp/s\xC3\xADť.vd";
    const std::string message = "Chyba p\xF8i \xE8ten\xED ze souboru: " + name;
    EXPECT_EQ(cp1250_to_utf8(message, {name}), "Chyba při čtení ze souboru: " + name);
}

}  // namespace
