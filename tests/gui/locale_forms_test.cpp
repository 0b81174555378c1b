// The program without a window writes the dates and times the window program shows: the
// console toolkit's forms against Qt's own texts, for every locale the console keeps and for
// the names as the environment spells them.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <string>

#include "platform/console/locale_forms.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/text_codec.h"

namespace tessarin {
namespace {

const DateValue kDates[] = {{2026, 12, 24}, {2026, 1, 5}, {1899, 12, 30}, {2009, 10, 3}};
const TimeValue kTimes[] = {{13, 5, 9, 0}, {0, 5, 9, 0}, {12, 0, 0, 0}, {1, 30, 15, 0}, {23, 59, 59, 0}};

void ExpectTheWindowsTexts(const console::LocaleForms& forms, const char* name) {
    const QLocale locale(QString::fromLatin1(name));
    for (const DateValue& date : kDates) {
        EXPECT_EQ(console::FormatDate(forms, date), qt::ToAnsi(qt::ShortDateText(locale, date)))
            << name << " " << date.year << "-" << date.month << "-" << date.day;
    }
    for (const TimeValue& time : kTimes) {
        EXPECT_EQ(console::FormatTime(forms, time), qt::ToAnsi(qt::LongTimeText(locale, time)))
            << name << " " << time.hour << ":" << time.minute << ":" << time.second;
    }
}

TEST(ConsoleDateForms, EveryLocaleTheConsoleKeepsHasTheWindowsTexts) {
    std::size_t count = 0;
    const console::LocaleForms* rows = console::KnownLocaleForms(count);
    ASSERT_GT(count, 0u);
    for (std::size_t i = 0; i < count; ++i) ExpectTheWindowsTexts(rows[i], rows[i].name);
}

TEST(ConsoleDateForms, ANameAsTheEnvironmentSpellsItFindsTheFormsQtTakes) {
    for (const char* name : {"C", "POSIX", "C.UTF-8", "", "de_DE.UTF-8", "de_AT@euro", "de-CH", "de", "en",
                             "en_US.ISO-8859-1", "fr_XX", "pt", "sv", "en_GB.utf8"}) {
        const console::LocaleForms* forms = console::FindLocaleForms(name);
        ASSERT_NE(forms, nullptr) << name;
        ExpectTheWindowsTexts(*forms, name);
    }
}

}  // namespace
}  // namespace tessarin
