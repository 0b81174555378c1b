#pragma once
// The date and time texts of the window program, for the program without a window. The
// window program takes them from Qt, which forms them from the Unicode CLDR data it carries
// (QLocale::system(): the short date with its year made four digits, the long time without
// its zone), not from the C library's locales, which may not even be installed. So that both
// programs write the same text into the same file, the console toolkit keeps those forms for
// the locales users have, as patterns in Qt's letters, and forms the text itself. A locale
// the table lacks has the C library's forms instead (see ConsoleToolkit::DateToStr).
#include <cstddef>
#include <string>

#include "platform/datetime.h"

namespace tessarin::console {

struct LocaleForms {
    const char* name;  // "de_DE"
    const char* date;  // "dd.MM.yyyy"
    const char* time;  // "h:mm:ss AP"
    const char* am;    // the day-period texts, Windows-1252, where the time has AP
    const char* pm;
};

// The name of the locale for dates and times, read as Qt reads it: the first of LC_ALL,
// LC_TIME and LANG that is set and not empty (null pointers count as unset).
std::string TimeLocaleName(const char* lcAll, const char* lcTime, const char* lang);

// The forms for a locale name as the environment spells it ("de_DE.UTF-8", "de_AT@euro",
// "de-CH", "de"): "C", "POSIX" and "" have the C forms; a territory the table lacks has its
// language's main one (de_LU as de_DE), as in Qt. Null for a language the table lacks.
const LocaleForms* FindLocaleForms(const std::string& name);
const LocaleForms& CLocaleForms();

// Every row of the table.
const LocaleForms* KnownLocaleForms(std::size_t& count);

// The texts, Windows-1252, in Latin digits.
std::string FormatDate(const LocaleForms& forms, const DateValue& date);
std::string FormatTime(const LocaleForms& forms, const TimeValue& time);

}  // namespace tessarin::console
