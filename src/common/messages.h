// The texts the engine writes into errorText, in code page 1250, byte for
// byte. Loading's texts carry no line end; those of a request end with one.
#ifndef ASTRADA_COMMON_MESSAGES_H
#define ASTRADA_COMMON_MESSAGES_H

namespace astrada::msg {

// Loading. The two "could not read the file" forms differ by the space
// before the colon: the vertex file's has none, the edge file's has one.
inline constexpr char kVertexFileUnreadable[] = "Chyba p\xF8i \xE8ten\xED ze souboru: %s";
inline constexpr char kEdgeFileUnreadable[] = "Chyba p\xF8i \xE8ten\xED ze souboru : %s";
inline constexpr char kNotANetworkFile[] = "Soubor %s nen\xED platn\xFDm souborem pro automobilovou dopravu";
inline constexpr char kDataMissing[] = "Soubor s daty chyb\xED nebo je po\x9Akozen";
inline constexpr char kDataUnreadable[] = "Chyba p\xF8i \xE8ten\xED dat ze souboru";
inline constexpr char kNoMemoryLoad[] = "Nedostatek pam\xECti";

// Requests.
inline constexpr char kStartNotFound[] = "Po\xE8\xE1te\xE8n\xED bod nenalezen\n";
inline constexpr char kEndNotFound[] = "Koncov\xFD bod nenalezen\n";
inline constexpr char kNoRoute[] = "Trasa nenalezena\n";
inline constexpr char kNoMemoryRoute[] = "Nedostatek pam\xECti\n";
inline constexpr char kNoWayBack[] = "Pr\xF9jezd silnic\xED nenalezen\n";
// Ours: a network whose records break the rules the search relies on (an
// edge or a predecessor outside the vertex array, a predecessor chain that
// does not end), refused instead of read outside the array.
inline constexpr char kDamagedNetwork[] = "Po\x9Akozen\xE1 data s\xEDt\xEC\n";

}  // namespace astrada::msg

#endif
