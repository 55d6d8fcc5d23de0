// The engine's texts as a host sees them, written out independently of the
// library's own table so that a wrong byte on either side shows.
#ifndef ASTRADA_TESTS_MESSAGES_H
#define ASTRADA_TESTS_MESSAGES_H

#include <string>

namespace astrada::test {

inline std::string vertex_file_unreadable(const std::string& name) {
    return "Chyba p\xF8i \xE8"
           "ten\xED ze souboru: " +
           name;
}
inline std::string edge_file_unreadable(const std::string& name) {
    return "Chyba p\xF8i \xE8"
           "ten\xED ze souboru : " +
           name;
}
inline std::string not_a_network_file(const std::string& name) {
    return "Soubor " + name + " nen\xED platn\xFDm souborem pro automobilovou dopravu";
}
inline const std::string kDataMissing = "Soubor s daty chyb\xED nebo je po\x9Akozen";
inline const std::string kDataUnreadable =
    "Chyba p\xF8i \xE8"
    "ten\xED dat ze souboru";
inline const std::string kNoMemoryLoad =
    "Nedostatek pam\xEC"
    "ti";
inline const std::string kStartNotFound = "Po\xE8\xE1te\xE8n\xED bod nenalezen\n";
inline const std::string kEndNotFound = "Koncov\xFD bod nenalezen\n";
inline const std::string kNoRoute = "Trasa nenalezena\n";
inline const std::string kNoMemoryRoute =
    "Nedostatek pam\xEC"
    "ti\n";
inline const std::string kNoWayBack = "Pr\xF9jezd silnic\xED nenalezen\n";
inline const std::string kDamagedNetwork = "Po\x9Akozen\xE1 data s\xEDt\xEC\n";

}  // namespace astrada::test

#endif
