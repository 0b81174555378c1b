#include "platform/console/locale_forms.h"

#include <cstdio>
#include <cstring>

namespace tessarin::console {

namespace {

// The forms Qt 6 gives these locales, after the window program's changes: the year four
// digits, a month name as its number, the zone gone; and where Windows-1252 cannot hold the
// locale's text, its Latin-digit or plain form, as the window shows it. The first row of a
// language is the one Qt takes for the language alone. tests/gui checks every row against Qt.
constexpr LocaleForms kForms[] = {
    {"C", "d MM yyyy", "HH:mm:ss", "", ""},
    {"en_US", "M/d/yyyy", "h:mm:ss AP", "AM", "PM"},
    {"en_GB", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"en_CA", "yyyy-MM-dd", "h:mm:ss AP", "a.m.", "p.m."},
    {"en_AU", "d/M/yyyy", "h:mm:ss AP", "am", "pm"},
    {"en_NZ", "d/MM/yyyy", "h:mm:ss AP", "am", "pm"},
    {"en_IE", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"en_IN", "dd/MM/yyyy", "h:mm:ss AP", "am", "pm"},
    {"en_ZA", "yyyy/MM/dd", "HH:mm:ss", "", ""},
    {"de_DE", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"de_AT", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"de_CH", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"de_LU", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"de_BE", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"fr_FR", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"fr_BE", "d/MM/yyyy", "H 'h' mm 'min' ss 's'", "", ""},
    {"fr_CA", "yyyy-MM-dd", "HH 'h' mm 'min' ss 's'", "", ""},
    {"fr_CH", "dd.MM.yyyy", "HH.mm:ss 'h'", "", ""},
    {"fr_LU", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"it_IT", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"it_CH", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"es_ES", "d/M/yyyy", "H:mm:ss", "", ""},
    {"es_MX", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"es_AR", "d/M/yyyy", "HH:mm:ss", "", ""},
    {"es_CO", "d/MM/yyyy", "h:mm:ss AP", "a.\xA0m.", "p.\xA0m."},
    {"es_CL", "dd-MM-yyyy", "HH:mm:ss", "", ""},
    {"es_US", "d/M/yyyy", "h:mm:ss AP", "a.\xA0m.", "p.\xA0m."},
    {"pt_BR", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"pt_PT", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"nl_NL", "dd-MM-yyyy", "HH:mm:ss", "", ""},
    {"nl_BE", "d/MM/yyyy", "HH:mm:ss", "", ""},
    {"da_DK", "dd.MM.yyyy", "HH.mm.ss", "", ""},
    {"sv_SE", "yyyy-MM-dd", "HH:mm:ss", "", ""},
    {"sv_FI", "yyyy-MM-dd", "HH:mm:ss", "", ""},
    {"nb_NO", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"nn_NO", "dd.MM.yyyy", "'kl'. HH:mm:ss", "", ""},
    {"fi_FI", "d.M.yyyy", "H.mm.ss", "", ""},
    {"is_IS", "d.M.yyyy", "HH:mm:ss", "", ""},
    {"pl_PL", "d.MM.yyyy", "HH:mm:ss", "", ""},
    {"cs_CZ", "dd.MM.yyyy", "H:mm:ss", "", ""},
    {"sk_SK", "d. M. yyyy", "H:mm:ss", "", ""},
    {"sl_SI", "d. MM. yyyy", "HH:mm:ss", "", ""},
    {"hr_HR", "dd. MM. yyyy.", "HH:mm:ss", "", ""},
    {"sr_RS", "d.M.yyyy.", "HH:mm:ss", "", ""},
    {"hu_HU", "yyyy. MM. dd.", "H:mm:ss", "", ""},
    {"ro_RO", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"bg_BG", "yyyy-MM-dd", "HH:mm:ss", "", ""},
    {"el_GR", "d/M/yyyy", "h:mm:ss AP", "AM", "PM"},
    {"ru_RU", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"uk_UA", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"be_BY", "d.MM.yyyy", "HH:mm:ss,", "", ""},
    {"lt_LT", "yyyy-MM-dd", "HH:mm:ss", "", ""},
    {"lv_LV", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"et_EE", "dd.MM.yyyy", "HH:mm:ss", "", ""},
    {"tr_TR", "d.MM.yyyy", "HH:mm:ss", "", ""},
    {"he_IL", "d.M.yyyy", "H:mm:ss", "", ""},
    {"ar_EG", "yyyy-MM-dd", "h:mm:ss AP", "AM", "PM"},
    {"ar_SA", "yyyy-MM-dd", "h:mm:ss AP", "AM", "PM"},
    {"fa_IR", "yyyy/M/d", "H:mm:ss", "", ""},
    {"hi_IN", "d/M/yyyy", "h:mm:ss AP", "am", "pm"},
    {"th_TH", "d/M/yyyy", "HH:mm:ss", "", ""},
    {"vi_VN", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"id_ID", "dd/MM/yyyy", "HH.mm.ss", "", ""},
    {"ms_MY", "d/MM/yyyy", "h:mm:ss AP", "PG", "PTG"},
    {"zh_CN", "yyyy/M/d", "HH:mm:ss", "", ""},
    {"zh_TW", "yyyy/M/d", "Bh:mm:ss []", "", ""},
    {"zh_HK", "d/M/yyyy", "APh:mm:ss []", "AM", "PM"},
    {"ja_JP", "yyyy/MM/dd", "HH:mm:ss", "", ""},
    {"ko_KR", "yyyy. M. d.", "HH:mm:ss", "", ""},
    {"ca_ES", "d/M/yyyy", "H:mm:ss", "", ""},
    {"eu_ES", "yyyy/M/d", "HH:mm:ss", "", ""},
    {"gl_ES", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"ga_IE", "dd/MM/yyyy", "HH:mm:ss", "", ""},
    {"cy_GB", "dd/MM/yyyy", "HH:mm:ss", "", ""},
};

bool IsAmPm(const char* at) {
    return *at == 'A' || *at == 'a';
}

// Whether the pattern has a day period outside its quotes: then h counts 1 to 12.
bool HasDayPeriod(const char* pattern) {
    bool quoted = false;
    for (const char* at = pattern; *at != '\0'; ++at) {
        if (*at == '\'') quoted = !quoted;
        else if (!quoted && IsAmPm(at)) return true;
    }
    return false;
}

std::string Number(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", digits, value);
    return text;
}

std::string Cased(const char* text, bool upper) {
    std::string out = text;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

struct Moment {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Qt's pattern letters: d, M, yyyy (yy), H, h, m, s, AP / ap (A / a), text in single quotes
// ('' is a quote); any other letter stands for itself.
std::string Render(const char* pattern, const Moment& at, const LocaleForms& forms) {
    const bool twelve = HasDayPeriod(pattern);
    std::string out;
    for (const char* p = pattern; *p != '\0';) {
        if (*p == '\'') {
            if (p[1] == '\'') {
                out += '\'';
                p += 2;
                continue;
            }
            const char* close = std::strchr(p + 1, '\'');
            const char* stop = close != nullptr ? close : p + std::strlen(p);
            out.append(p + 1, stop);
            p = close != nullptr ? close + 1 : stop;
            continue;
        }
        if (IsAmPm(p)) {
            const bool upper = *p == 'A';
            out += Cased(at.hour < 12 ? forms.am : forms.pm, upper);
            p += (p[1] == (upper ? 'P' : 'p')) ? 2 : 1;
            continue;
        }
        int run = 1;
        while (p[run] == *p) ++run;
        const int digits = run >= 2 ? 2 : 1;
        switch (*p) {
            case 'd': out += Number(at.day, digits); break;
            case 'M': out += Number(at.month, digits); break;
            case 'y': out += run >= 4 ? Number(at.year, 4) : Number(at.year % 100, 2); break;
            case 'H': out += Number(at.hour, digits); break;
            case 'h': out += Number(twelve ? (at.hour % 12 == 0 ? 12 : at.hour % 12) : at.hour, digits); break;
            case 'm': out += Number(at.minute, digits); break;
            case 's': out += Number(at.second, digits); break;
            default: out.append(p, static_cast<std::size_t>(run)); break;
        }
        p += run;
    }
    return out;
}

}  // namespace

std::string TimeLocaleName(const char* lcAll, const char* lcTime, const char* lang) {
    for (const char* value : {lcAll, lcTime, lang}) {
        if (value != nullptr && value[0] != '\0') return value;
    }
    return {};
}

const LocaleForms& CLocaleForms() {
    return kForms[0];
}

const LocaleForms* FindLocaleForms(const std::string& name) {
    std::string plain = name.substr(0, name.find_first_of(".@"));
    for (char& c : plain) {
        if (c == '-') c = '_';
    }
    if (plain.empty() || plain == "C" || plain == "POSIX") return &CLocaleForms();
    for (const LocaleForms& forms : kForms) {
        if (plain == forms.name) return &forms;
    }
    const std::string language = plain.substr(0, plain.find('_'));
    for (const LocaleForms& forms : kForms) {
        const char* underscore = std::strchr(forms.name, '_');
        if (underscore != nullptr && language == std::string(forms.name, underscore)) return &forms;
    }
    return nullptr;
}

const LocaleForms* KnownLocaleForms(std::size_t& count) {
    count = sizeof kForms / sizeof kForms[0];
    return kForms;
}

std::string FormatDate(const LocaleForms& forms, const DateValue& date) {
    Moment at;
    at.year = date.year;
    at.month = date.month;
    at.day = date.day;
    return Render(forms.date, at, forms);
}

std::string FormatTime(const LocaleForms& forms, const TimeValue& time) {
    Moment at;
    at.hour = time.hour;
    at.minute = time.minute;
    at.second = time.second;
    return Render(forms.time, at, forms);
}

}  // namespace tessarin::console
