#pragma once
// The app's icons, drawn in code on a 24-unit grid (our own drawings, no icon font): each
// name is one symbol, painted in one colour at any size.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace vorlo {

enum class AppIcon {
    Home,
    HomeFilled,
    BarChart,
    BarChartFilled,
    Person,
    PersonFilled,
    CheckCircleOutline,
    Today,
    EventRepeat,
    Newspaper,
    ChevronRight,
    AddCircle,
    Close,
    Bolt,
    Hourglass,
    Die,
    HeartOutline,
    Play,
    Pause,
    CalendarEdit,
    BookmarkAdd,
    BookmarkAdded,
    BookmarkOutline,
    Delete,
    Timer,
    List,
    Repeat,
    Sparkles,
    AddTask,
    CalendarMonth,
    Inventory,
    Check,
    Headphones,
    Heart,
    Trophy,
    ArrowDown,
    // journal record and camera
    Camera,
    PhotoLibrary,
    LocationOn,
    LocationOff,
    EditNote,
    Notes,
    AddPhoto,
    Videocam,
    Map,
    Image,
    FlashOn,
    FlashOff,
    CameraSwitch,
    Replay,
    ErrorOutline,
    // voice
    Mic,
    MicOff,
    Keyboard,
    Phone,
    CallEnd,
    Key,
    FormatQuote,
    Refresh,
    ArrowUp,
    Send,
    // analysis, search and the daily review
    Search,
    SearchOff,
    ArrowBack,
    ChevronLeft,
    CancelOutline,
    PieChartOutline,
    Fire,
    EventBusy,
    TouchApp,
    Psychology,
    Bubbles,
    Star,
    InfoOutline,
    Lightbulb,
    Schedule,
    CheckCircle,
    Cancel,
    // settings, achievements, digest
    Sun,
    Moon,
    BrightnessAuto,
    Globe,
    ScreenRotation,
    Vibration,
    Speed,
    Balance,
    Meditation,
    Edit,
    Logout,
    Mail,
    Info,
    BugReport,
    BrokenImage,
    ContentCopy,
    CheckCircleFilled,
    // focus and decision (the bonfire uses Fire)
    Tune,
    HourglassEmpty,
    VolumeOff,
    VolumeDown,
    VolumeUp,
    Rain,
    Forest,
    WaterDrop,
    Warning,
};

class AppIcons {
public:
    static void paint(QPainter &p, AppIcon icon, const QRectF &box, const QColor &color);
    static QIcon icon(AppIcon icon, const QColor &color, int size = 24);
    static QPixmap pixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio = 2.0);
    // A PNG the app carries in its resources (":/assets/..."); a null image when it is missing
    // or unreadable. Read as PNG straight away: letting Qt guess the format first loads every
    // image plugin library (and libjpeg with them) for a picture none of them reads.
    static QImage bundledPng(const QString &path);
};

} // namespace vorlo
