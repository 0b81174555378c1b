// The Qt main window and toolkit on the offscreen platform: the window as its tables draw it,
// its texts, the close path, error boxes, hidden windows and the locale texts.
#include <algorithm>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>

#include "base/ipv4_address.h"
#include "platform/main_window_layout.h"
#include "platform/qt/main_window.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/qt/text_codec.h"
#include "platform/sim/sim_event_log.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_kernel.h"
#include "platform/sim/sim_icmp.h"
#include "platform/sim/sim_network.h"
#include "monitor/main_form.h"
#include "monitor/window_texts.h"
#include "no_handlers.h"

namespace tessarin::qt {
namespace {

// Closes the next modal box once it is up, and keeps its caption and text.
struct BoxCloser {
    QString title;
    QString text;
    std::function<void()> whileOpen;
    void Arm() {
        QTimer::singleShot(0, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                Arm();
                return;
            }
            title = box->windowTitle();
            text = box->text();
            if (whileOpen) whileOpen();
            box->accept();
        });
    }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel.executablePath = "/opt/tessarin/tessarin";
    }
    void TearDown() override { toolkit.DestroyMainWindow(); }

    void Start() { toolkit.CreateMainWindow(form, MainWindowFixedTexts()); }
    MainWindow& Window() { return *toolkit.Window(); }
    template <typename T = QWidget>
    T* Child(const char* name) {
        return Window().findChild<T*>(QString::fromLatin1(name));
    }

    sim::SimKernel kernel;
    sim::SimFiles files;
    QtToolkit toolkit;
    sim::SimInternet internet;
    sim::SimIpHelper ipHelper;
    sim::SimSockets sockets{toolkit};
    sim::SimIcmpLibrary icmpLibrary;
    Platform platform{kernel, files, toolkit, internet, ipHelper, sockets, icmpLibrary};
    IcmpFacility icmp = IcmpFacility::ForTesting(IcmpMode::Unavailable);
    NullRecorder recorder;
    MainForm form{platform, icmp, recorder};
};

TEST_F(MainWindowTest, IsAFixedAlwaysOnTopToolWindowWithOnlyACloseBox) {
    Start();
    const Qt::WindowFlags flags = Window().windowFlags();
    EXPECT_EQ(Window().windowTitle(), "Internetsecurity and Tessarin V2.0");
    EXPECT_EQ(Window().size(), QSize(170, 184));
    EXPECT_EQ(Window().minimumSize(), QSize(170, 184));
    EXPECT_EQ(Window().maximumSize(), QSize(170, 184));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Window().isVisible());
    // Flush with the top-right corner of the screen, frame included.
    EXPECT_EQ(Window().frameGeometry().top(), 0);
    EXPECT_EQ(Window().frameGeometry().right() + 1, Window().PrimaryScreenWidth());
}

class LoadedWindowTest : public ::testing::Test {
protected:
    template <typename T = QWidget>
    T* Child(const char* name) {
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    QtToolkit toolkit;
    NoHandlers handlers;
    MainWindow window{toolkit, handlers, MainWindowFixedTexts()};
};

TEST_F(LoadedWindowTest, EveryFixedControlHasItsNamePlaceAndSize) {
    const struct {
        const char* name;
        QRect geometry;
    } rows[] = {
        {"Bevel1", {0, 0, 169, 57}},      {"Bevel2", {3, 3, 163, 51}},
        {"Bevel3", {8, 8, 153, 41}},      {"Bevel4", {0, 60, 169, 57}},
        {"Bevel5", {3, 64, 163, 49}},     {"Bevel6", {6, 78, 157, 32}},
        {"Bevel7", {0, 116, 169, 33}},    {"Bevel8", {2, 119, 165, 27}},
        {"gaugeIn", {5, 121, 107, 9}},     {"gaugeOut", {5, 135, 107, 9}},
        {"StaticText1", {8, 79, 15, 17}}, {"StaticText2", {8, 92, 22, 17}},
        {"statusBar", {0, 165, 170, 19}}, {"pingButton", {3, 151, 163, 15}},
    };
    for (const auto& row : rows) {
        QWidget* widget = Child(row.name);
        ASSERT_NE(widget, nullptr) << row.name;
        EXPECT_EQ(widget->geometry(), row.geometry) << row.name;
    }
    EXPECT_EQ(Child<QLabel>("StaticText1")->text(), "in:");
    EXPECT_EQ(Child<QLabel>("StaticText2")->text(), "out:");
    EXPECT_EQ(Child<QPushButton>("pingButton")->text(), "Ping");
    EXPECT_TRUE(Child<QStatusBar>("statusBar")->currentMessage().isEmpty());
}

TEST_F(LoadedWindowTest, LabelsSizeThemselvesFromTheirFixedEdgeAndKeepTheirColours) {
    const QColor blue(0, 0, 255);
    const QColor red(255, 0, 0);
    const QColor plain = window.palette().color(QPalette::WindowText);
    const struct {
        const char* name;
        int top;
        int edge;  // left edge, or right edge for the right-justified ones
        bool right;
        QColor colour;
        QString text;
    } rows[] = {
        {"internetAddress", 14, 14, false, plain, "IP : 0.0.0.0"},
        {"internetSince", 29, 14, false, plain, "since: 01.01.1900 at 12:00:00"},
        {"trafficSince", 65, 7, false, plain, "since 01.01.1900 at 12:00:00"},
        {"bytesIn", 79, 161, true, blue, "0 Bytes"},
        {"bytesOut", 92, 161, true, red, "0 Bytes"},
        {"rateIn", 119, 165, true, blue, "0 KBps"},
        {"rateOut", 132, 165, true, red, "0 KBps"},
    };
    for (const auto& row : rows) {
        auto* label = Child<QLabel>(row.name);
        ASSERT_NE(label, nullptr) << row.name;
        EXPECT_EQ(label->text(), row.text) << row.name;
        EXPECT_EQ(label->y(), row.top) << row.name;
        EXPECT_EQ(label->height(), 13) << row.name;
        EXPECT_EQ(label->width(), label->sizeHint().width()) << row.name;
        EXPECT_EQ(row.right ? label->x() + label->width() : label->x(), row.edge) << row.name;
        EXPECT_EQ(label->palette().color(QPalette::WindowText), row.colour) << row.name;
        // Accessibility tools read the text itself.
        EXPECT_TRUE(label->accessibleName().isEmpty()) << row.name;
    }
    EXPECT_EQ(Child("trafficSince")->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(Child("internetSince")->layoutDirection(), Qt::LeftToRight);

    // A longer total grows to the left; the right edge stays.
    auto* label4 = Child<QLabel>("bytesIn");
    const int narrow = label4->width();
    window.SetCaption(Caption::BytesIn, "1234567890 Bytes");
    EXPECT_GT(label4->width(), narrow);
    EXPECT_EQ(label4->x() + label4->width(), 161);
}

// The widest "since" caption a locale gives: its own date and time forms, over every hour of
// the day (12-hour forms are widest at 10, 11 and 12) and two-digit days and months.
QString WidestSinceCaption(const QLocale& locale, const QFont& font) {
    QString widest;
    int widestAdvance = -1;
    const QFontMetrics metrics(font);
    for (const DateValue& date : {DateValue{2026, 12, 24}, DateValue{2026, 11, 28}, DateValue{2026, 10, 30}}) {
        for (int hour = 0; hour < 24; ++hour) {
            const QString caption = FromAnsi(SinceCaption(ToAnsi(ShortDateText(locale, date)),
                                                          ToAnsi(LongTimeText(locale, TimeValue{hour, 48, 58, 0}))));
            if (metrics.horizontalAdvance(caption) > widestAdvance) {
                widestAdvance = metrics.horizontalAdvance(caption);
                widest = caption;
            }
        }
    }
    return widest;
}

// Drawn in full inside its box: the label stays in the room its frame leaves, and its text is
// no wider than the label, in the font the label really draws with.
void ExpectFitsItsBox(QLabel* label, const QRect& box, const QString& what) {
    EXPECT_TRUE(box.contains(label->geometry()))
        << what.toStdString() << ": label at " << label->x() << ".." << label->x() + label->width()
        << ", box " << box.left() << ".." << box.left() + box.width();
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width())
        << what.toStdString();
    EXPECT_GE(label->font().pixelSize(), 8) << what.toStdString();
}

TEST_F(LoadedWindowTest, EveryCaptionFitsItsBoxInEveryLocaleWithItsLongestValue) {
    for (const char* name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "it_IT", "nl_NL", "pl_PL"}) {
        const QString since = WidestSinceCaption(QLocale(QString::fromLatin1(name)), window.font());
        for (const auto& [caption, label] : {std::pair{Caption::InternetSince, "internetSince"},
                                             std::pair{Caption::TrafficSince, "trafficSince"}}) {
            window.SetCaption(caption, ToAnsi(since));
            ASSERT_EQ(Child<QLabel>(label)->text(), since);
            ExpectFitsItsBox(Child<QLabel>(label), QRect(CaptionBoxOf(caption).x, CaptionBoxOf(caption).y,
                                                         CaptionBoxOf(caption).width, CaptionBoxOf(caption).height),
                             QString::fromLatin1(name) + ": " + since);
        }
    }
    // The values no locale changes, at their longest: a dotted address of fifteen characters,
    // a total of 16 digits (a 100 Mbit/s line, full for 25 years), the rate of a 1 Gbit/s line.
    const struct {
        Caption caption;
        const char* label;
        std::string text;
    } rows[] = {
        {Caption::InternetAddress, "internetAddress", InternetAddressCaption(StrToAddr("255.255.255.255"))},
        {Caption::BytesIn, "bytesIn", BytesCaption(9999999999999999)},
        {Caption::BytesOut, "bytesOut", BytesCaption(9999999999999999)},
        {Caption::RateIn, "rateIn", RateCaption(125000000)},
        {Caption::RateOut, "rateOut", RateCaption(125000000)},
    };
    for (const auto& row : rows) {
        window.SetCaption(row.caption, row.text);
        const ControlPlace box = CaptionBoxOf(row.caption);
        ExpectFitsItsBox(Child<QLabel>(row.label), QRect(box.x, box.y, box.width, box.height),
                         QString::fromStdString(row.text));
    }
    // A short value keeps the window's own font.
    window.SetCaption(Caption::BytesIn, "0 Bytes");
    EXPECT_EQ(Child<QLabel>("bytesIn")->font(), window.font());

    // The status line, in the room QStatusBar draws its message in (two pixels in from each side).
    auto* bar = Child<QStatusBar>("statusBar");
    for (const std::string& status :
         {std::string(kStatusReestablished), std::string(kStatusConnectionFound), std::string(kStatusUnknownError),
          std::string(kStatusInvalidParameter), PingingStatus(StrToAddr("255.255.255.255")),
          ReplyStatus(3, StrToAddr("255.255.255.255"), 499)}) {
        window.SetStatusText(status);
        EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(bar->currentMessage()), bar->width() - 4) << status;
        EXPECT_GE(bar->font().pixelSize(), 8) << status;
    }
}

TEST_F(MainWindowTest, CreationShowsTheTrafficStartAndTheConnectionFound) {
    internet.connected = true;
    ipHelper.routes = {sim::SimIpHelper::DefaultRoute(StrToAddr("192.0.2.7"), 4)};
    Start();
    EXPECT_EQ(Child<QLabel>("trafficSince")->text(), "since: 24.12.2026 at 09:30:15");
    EXPECT_EQ(Child<QLabel>("internetAddress")->text(), "IP :  192.0.2.7");
    EXPECT_EQ(Child<QLabel>("internetSince")->text(), "since: 24.12.2026 at 09:30:15");
    EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(), "Internetconnection found");
}

TEST_F(MainWindowTest, GaugesHaveNoTextStartEmptyAndKeepTheirProgressInRange) {
    Start();
    auto* gauge1 = Child<QProgressBar>("gaugeIn");
    auto* gauge2 = Child<QProgressBar>("gaugeOut");
    EXPECT_FALSE(gauge1->isTextVisible());
    EXPECT_EQ(gauge1->minimum(), 0);
    EXPECT_EQ(gauge1->value(), 0);
    EXPECT_EQ(gauge1->maximum(), 786432);
    EXPECT_EQ(gauge2->maximum(), 131072);
    EXPECT_TRUE(gauge1->styleSheet().contains("#0000ff"));
    EXPECT_TRUE(gauge2->styleSheet().contains("#ff0000"));

    Window().SetGaugeProgress(Gauge::In, 8000);
    EXPECT_EQ(gauge1->value(), 8000);
    Window().SetGaugeProgress(Gauge::In, 10'000'000);
    EXPECT_EQ(gauge1->value(), 786432);
    Window().SetGaugeProgress(Gauge::In, -5);
    EXPECT_EQ(gauge1->value(), 0);
    // A line rate of 0 shows an empty bar, not a busy one.
    Window().SetGaugeMaxValue(Gauge::Out, 0);
    Window().SetGaugeProgress(Gauge::Out, 100);
    EXPECT_GT(gauge2->maximum(), gauge2->minimum());
    EXPECT_EQ(gauge2->value(), 0);
}

TEST_F(MainWindowTest, TimerRunsAtTheIntervalAndNeverAtZero) {
    Start();
    auto* timer = Window().findChild<QTimer*>("supervisorTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    Window().SetTimerInterval(0);
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(Window().TimerEnabled());
    Window().SetTimerInterval(4294967295u);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->interval(), 0);
}

TEST_F(MainWindowTest, PingButtonReachesTheHandler) {
    Start();
    Child<QPushButton>("pingButton")->click();
    EXPECT_EQ(form.State().PingsDue, 9);
}

// A right click on any of the window's controls, or between them, opens the window's menu;
// its one item reaches the handler once the menu has gone. The menu takes no place in the
// window: its controls are where the layout puts them (EveryFixedControlHasItsNamePlaceAndSize).
TEST(WindowMenuTest, ARightClickAnywhereOpensTheMenuWhoseItemReachesTheHandler) {
    struct Counting : NoHandlers {
        void OnHistoryMenu() override { ++chosen; }
        int chosen = 0;
    } handlers;
    QtToolkit toolkit;
    MainWindow window{toolkit, handlers, MainWindowFixedTexts()};
    window.show();
    auto* menu = window.findChild<QMenu*>("windowMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "History...");
    for (const char* name : {"internetAddress", "bytesIn", "gaugeOut", "pingButton", "statusBar", "Bevel4", "main"}) {
        SCOPED_TRACE(name);
        QWidget* target = QString(name) == "main" ? &window : window.findChild<QWidget*>(name);
        ASSERT_NE(target, nullptr);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(target, &click);
        EXPECT_TRUE(menu->isVisible());
        menu->hide();
    }
    menu->actions()[0]->trigger();
    EXPECT_EQ(handlers.chosen, 0);  // not inside the menu's own event
    QCoreApplication::processEvents();
    EXPECT_EQ(handlers.chosen, 1);
    window.MarkClosed();
}

TEST_F(LoadedWindowTest, TheStatusBarsHoverTextIsTheOneTheCoreSets) {
    EXPECT_TRUE(Child<QStatusBar>("statusBar")->toolTip().isEmpty());
    window.SetStatusHint("Last hour: 192.0.2.1 25.0 % lost; no outage. Last upload 14:03: failed (530 \xc4rger)");
    EXPECT_EQ(Child<QStatusBar>("statusBar")->toolTip(),
              QString::fromUtf8("Last hour: 192.0.2.1 25.0 % lost; no outage. Last upload 14:03: failed (530 \u00c4rger)"));
    // The status line's own text is another.
    EXPECT_TRUE(Child<QStatusBar>("statusBar")->currentMessage().isEmpty());
}

TEST_F(MainWindowTest, CloseSavesTheConfigurationAndStopsTheTimer) {
    Start();
    form.State().IncomingTraffic = 31337;
    EXPECT_TRUE(Window().close());
    EXPECT_TRUE(Window().Closed());
    EXPECT_FALSE(Window().findChild<QTimer*>("supervisorTimer")->isActive());
    EXPECT_NE(files.files.at("/opt/tessarin/VarnConfig.cfg").find("[IncomingTraffic ]=31337\r\n"),
              std::string::npos);
}

TEST_F(MainWindowTest, FailedSaveShowsTheErrorAndKeepsTheWindowOpen) {
    Start();
    toolkit.SetTitle("Internet Tessarin V2.0");
    files.writeFailure = "No space left on device";
    BoxCloser closer;
    closer.Arm();
    EXPECT_FALSE(Window().close());
    EXPECT_EQ(closer.title, "Internet Tessarin V2.0");
    EXPECT_TRUE(closer.text.contains("No space left on device"));
    EXPECT_TRUE(closer.text.contains("/opt/tessarin/VarnConfig.cfg"));
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Window().Closed());
    EXPECT_TRUE(Window().findChild<QTimer*>("supervisorTimer")->isActive());
}

TEST_F(MainWindowTest, DismissingAnErrorBoxLeavesTheProgramRunning) {
    Start();
    BoxCloser closer;
    bool ranAfterTheBox = false;
    QTimer::singleShot(0, [&] {
        closer.Arm();
        toolkit.Guarded([] { throw std::runtime_error("Cannot write the report"); });
    });
    QTimer::singleShot(300, [&] {
        ranAfterTheBox = true;
        Window().close();  // only a close that goes through ends the loop
    });
    toolkit.Run();
    EXPECT_EQ(closer.text, "Cannot write the report");
    EXPECT_TRUE(ranAfterTheBox);
    EXPECT_TRUE(Window().Closed());
}

TEST_F(MainWindowTest, ACloseAfterAFailedSaveSavesOnceTheFileCanBeWritten) {
    Start();
    form.State().IncomingTraffic = 4711;
    files.writeFailure = "No space left on device";
    BoxCloser closer;
    QTimer::singleShot(0, [&] {
        closer.Arm();
        Window().close();  // the box's default keeps the window
    });
    QTimer::singleShot(300, [&] {
        EXPECT_TRUE(Window().isVisible());
        files.writeFailure.clear();
        Window().close();
    });
    toolkit.Run();
    EXPECT_TRUE(closer.text.contains("No space left on device"));
    EXPECT_TRUE(Window().Closed());
    EXPECT_NE(files.files.at("/opt/tessarin/VarnConfig.cfg").find("[IncomingTraffic ]=4711\r\n"),
              std::string::npos);
}

TEST_F(MainWindowTest, AFailedSaveOffersToCloseAnyway) {
    Start();
    files.writeFailure = "Is a directory";
    const int writes = files.writes;
    QString informative;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            informative = box->informativeText();
            EXPECT_EQ(box->defaultButton()->text(), "Keep open");
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == "Close anyway") button->click();
            }
        });
        Window().close();
    });
    toolkit.Run();
    EXPECT_TRUE(informative.contains("lost"));
    EXPECT_TRUE(Window().Closed());
    EXPECT_EQ(files.writes, writes);
}

TEST_F(MainWindowTest, AnErrorWhileAnErrorBoxIsOpenDoesNotStackASecondBox) {
    BoxCloser closer;
    bool nestedShown = true;
    closer.whileOpen = [&] {
        QWidget* first = QApplication::activeModalWidget();
        // Returns at once: a second box would block here until closed.
        nestedShown = toolkit.Guarded([] { throw std::runtime_error("second"); });
        EXPECT_EQ(QApplication::activeModalWidget(), first);
    };
    closer.Arm();
    EXPECT_FALSE(toolkit.Guarded([] { throw std::runtime_error("first"); }));
    EXPECT_EQ(closer.text, "first");
    EXPECT_FALSE(nestedShown);
    // Once it is closed, the next error gets its box again.
    BoxCloser again;
    again.Arm();
    toolkit.Guarded([] { throw std::runtime_error("third"); });
    EXPECT_EQ(again.text, "third");
}

TEST_F(MainWindowTest, EveryErrorAndMessageIsALineOfTheLogToo) {
    sim::SimEventLog log;
    toolkit.SetEventLog(log);
    BoxCloser closer;
    closer.whileOpen = [&] { toolkit.Guarded([] { throw std::runtime_error("no box of its own"); }); };
    closer.Arm();
    toolkit.Guarded([] { throw std::runtime_error("'x' is not a valid integer value"); });
    BoxCloser message;
    message.Arm();
    toolkit.ShowMessage("Internet Tessarin V2.0 wird bereits ausgef\xFChrt");
    // In the core's bytes; the error that got no box, since one was open, is logged all the same.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"'x' is not a valid integer value", "no box of its own",
                                                   "Internet Tessarin V2.0 wird bereits ausgef\xFChrt"}));
}

TEST_F(MainWindowTest, ShowMessageIsCaptionedWithTheTitle) {
    BoxCloser closer;
    closer.Arm();
    toolkit.ShowMessage("Internet Tessarin V2.0 wird bereits ausgef\xFChrt");
    EXPECT_EQ(closer.title, "gui_tests");  // the executable's name until a title is set
    EXPECT_EQ(closer.text, QString::fromUtf8("Internet Tessarin V2.0 wird bereits ausgeführt"));
    toolkit.SetTitle("Internet Tessarin V2.0");
    closer.Arm();
    toolkit.ShowMessage("x");
    EXPECT_EQ(closer.title, "Internet Tessarin V2.0");
}

TEST(HiddenWindowTest, PostedMessagesArriveInOrderAndDieWithTheirWindow) {
    QtToolkit toolkit;
    std::vector<std::uint32_t> received;
    const WindowHandle window = toolkit.AllocateHWnd([&](Message& m) { received.push_back(m.msg); });
    EXPECT_TRUE(toolkit.PostMessage(window, 1282, 0, 1));
    EXPECT_TRUE(toolkit.PostMessage(window, 17, 0, 0));
    EXPECT_TRUE(received.empty());  // delivered by the loop, not at once
    toolkit.ProcessMessages();
    EXPECT_EQ(received, (std::vector<std::uint32_t>{1282, 17}));

    EXPECT_TRUE(toolkit.PostMessage(window, 1282, 0, 1));
    toolkit.DeallocateHWnd(window);
    toolkit.ProcessMessages();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(toolkit.PostMessage(window, 1282, 0, 1));
}

// A wait inside FormCreate (the first dial, a look-up) pumps the messages: the window is shown
// by then, so that it is there and answers while the program waits; without a wait it is
// shown after FormCreate as before, and once only.
TEST(StartUpWaitTest, TheWindowIsShownAtTheFirstWaitInsideFormCreate) {
    struct Handlers : NoHandlers {
        QtToolkit* toolkit = nullptr;
        bool waits = false;
        bool visibleBefore = true;
        bool visibleInWait = false;
        void FormCreate(MainView&) override {
            visibleBefore = toolkit->Window()->isVisible();
            if (!waits) return;
            toolkit->ProcessMessages();
            visibleInWait = toolkit->Window()->isVisible();
        }
    };
    for (const bool waits : {true, false}) {
        QtToolkit toolkit;
        Handlers handlers;
        handlers.toolkit = &toolkit;
        handlers.waits = waits;
        toolkit.CreateMainWindow(handlers, MainWindowFixedTexts());
        EXPECT_FALSE(handlers.visibleBefore) << waits;
        EXPECT_EQ(handlers.visibleInWait, waits);
        EXPECT_TRUE(toolkit.Window()->isVisible()) << waits;
        toolkit.DestroyMainWindow();
    }
}

TEST(LocaleTextTest, ShortDateWithAFourDigitYearAndLongTimeWithoutZone) {
    // The test runs with LC_ALL=de_DE.UTF-8 (see main below).
    QtToolkit toolkit;
    EXPECT_EQ(toolkit.DateToStr(DateValue{2026, 12, 24}), "24.12.2026");
    EXPECT_EQ(toolkit.DateToStr(DateValue{1899, 12, 30}), "30.12.1899");  // the zero date
    EXPECT_EQ(toolkit.TimeToStr(TimeValue{13, 5, 9, 0}), "13:05:09");
}

TEST(LocaleTextTest, EveryLocaleGivesANumericDateAndATimeWindows1252Holds) {
    const struct {
        const char* locale;
        const char* date;
        const char* time;
    } rows[] = {
        {"de_DE", "24.12.2026", "13:05:09"},
        {"en_US", "12/24/2026", "1:05:09 PM"},
        {"en_GB", "24/12/2026", "13:05:09"},
        {"fr_FR", "24/12/2026", "13:05:09"},
        {"es_ES", "24/12/2026", "13:05:09"},  // the zone in brackets goes with them
        {"ja_JP", "2026/12/24", "13:05:09"},
        {"ar_EG", nullptr, nullptr},  // the locale's own digits cannot be held
        {"zh_CN", nullptr, nullptr},  // nor its day-period names
        {"bg_BG", "2026-12-24", nullptr},  // nor its year mark: the plain form
    };
    for (const auto& row : rows) {
        const QLocale locale(QString::fromLatin1(row.locale));
        const QString date = ShortDateText(locale, DateValue{2026, 12, 24});
        const QString time = LongTimeText(locale, TimeValue{13, 5, 9, 0});
        EXPECT_TRUE(std::all_of(date.begin(), date.end(), FitsAnsi)) << row.locale << ": " << date.toStdString();
        EXPECT_TRUE(std::all_of(time.begin(), time.end(), FitsAnsi)) << row.locale << ": " << time.toStdString();
        EXPECT_TRUE(date.contains(QStringLiteral("2026")) && date.contains(QStringLiteral("12")) &&
                    date.contains(QStringLiteral("24")))
            << row.locale << ": " << date.toStdString();
        EXPECT_TRUE(time.contains(QStringLiteral("05")) && time.contains(QStringLiteral("09")))
            << row.locale << ": " << time.toStdString();
        if (row.date != nullptr) {
            EXPECT_EQ(date.toStdString(), row.date) << row.locale;
        }
        if (row.time != nullptr) {
            EXPECT_EQ(time, QString::fromUtf8(row.time)) << row.locale;
        }
    }
}

// The code page's own cases are the unit tier's (windows_1252_test); here, that Qt's strings
// carry them.
TEST(TextCodecTest, Windows1252CrossesBothWays) {
    EXPECT_EQ(FromAnsi("ausgef\xFChrt \x80"), QString::fromUtf8("ausgeführt €"));
    EXPECT_EQ(ToAnsi(QString::fromUtf8("ausgeführt € 日")), "ausgef\xFChrt \x80 ?");
    EXPECT_TRUE(FitsAnsi(QChar(0x20AC)));
    EXPECT_FALSE(FitsAnsi(QChar(0x65E5)));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}

}  // namespace
}  // namespace tessarin::qt

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
