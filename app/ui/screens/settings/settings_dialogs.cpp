/*
 * Holds the dialogs and bottom sheets that the settings screen opens. The screen's own operations
 * find the navigator, do nothing without one, and otherwise push a dialog or sheet that reads its
 * data from the provider container. The profile sheet keeps at most one avatar choice, a picked
 * photo or a preset, and redraws from it; saving uploads a photo first and then updates the
 * profile, even if the sheet has closed meanwhile. The AI settings sheet stays locked until the
 * stored key is available. Results are reported through the application's root message host, which
 * does not depend on the sheet.
 */
#include "app/ui/screens/settings/settings_dialogs.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/api_settings_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/auth_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/build_config.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/media_picker.h"
#include "platform/kit/message_host.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace vorlo {

namespace {

constexpr int kSheetRadius = 28;
constexpr int kSheetMargin = 24;

QLabel *sheetTitle(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(AppTheme::font(20, QFont::Bold));
    return l;
}

// The text of a failure: an account error in its own form, else what() of the exception.
QString failureText(QFuture<void> f)
{
    // waitForFinished() rethrows the exception stored in the future, which turns it into text
    // here. The callers pass futures that have already finished, so nothing blocks. An empty
    // return means that nothing was thrown, and save() takes it as success.
    try {
        f.waitForFinished();
    } catch (const AuthException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

// The common start for the sheets opened here; a caller changes its own copy where it needs more,
// as the about sheet does for its height.
platform::SheetOptions sheetOptions(const QString &name)
{
    platform::SheetOptions o = SheetFrame::options(name);
    o.isScrollControlled = true;
    return o;
}

// Without a colour the message keeps the host's default background.
void snack(const QString &text, std::optional<QColor> color = std::nullopt)
{
    platform::SnackBarOptions o;
    if (color)
        o.background = *color;
    platform::rootScaffoldMessengerKey.showSnackBar(text, platform::MessageHost::kDefaultDurationMs, o);
}

// A preset avatar: a 60 circle with its picture, ringed in blue when chosen.
class PresetButton : public QAbstractButton {
public:
    PresetButton(const QString &url, QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        // The button is 68 wide and the picture 60, placed at 4, which leaves a border of 4 on
        // each side for the ring.
        setFixedSize(68, 68);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        image_ = new NetworkImage(this);
        image_->setCircular(true);
        image_->setGeometry(4, 4, 60, 60);
        // The picture covers most of the button, so mouse events pass through it and the click
        // reaches the button.
        image_->setAttribute(Qt::WA_TransparentForMouseEvents);
        image_->setPlaceholder([this](QPainter &p, const QRectF &box, NetworkImageCache::Status s) {
            const ThemeData &t = AppTheme::of(this);
            QColor bg = t.onBackground;
            bg.setAlphaF(0.06f);
            p.fillRect(box, bg);
            // While loading only the faint tint is seen. The icon for a failed picture is the 60
            // box less 18 on each side, so 24 wide.
            if (s == NetworkImageCache::Status::Failed)
                AppIcons::paint(p, AppIcon::ErrorOutline, box.adjusted(18, 18, -18, -18), t.neutralAction);
        });
        image_->setUrl(url);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The picture is a child and paints itself, so this draws the ring alone. A pen of 3 is
        // centred on its path: pulled in by 1.5, the ring covers the outer 3 pixels and leaves 1
        // free before the picture at 4.
        if (!isChecked())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::of(false).info, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }

private:
    NetworkImage *image_;
};

// The 100 circle of the profile sheet: the picked photo, else a picture from the web, else the
// person icon; a pencil badge at the bottom right.
class Preview : public QAbstractButton {
public:
    Preview(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(100, 100);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        image = new NetworkImage(this);
        image->setCircular(true);
        image->setGeometry(0, 0, 100, 100);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setPlaceholder([this](QPainter &p, const QRectF &box, NetworkImageCache::Status s) {
            const ThemeData &t = AppTheme::of(this);
            QColor bg = t.onBackground;
            bg.setAlphaF(0.08f);
            p.fillRect(box, bg);
            // Every status but Loading draws the person, so a picture that failed falls back to it
            // as well. The icon is 100 less 28 on each side, so 44 wide.
            if (s != NetworkImageCache::Status::Loading)
                AppIcons::paint(p, AppIcon::Person, box.adjusted(28, 28, -28, -28), t.neutralAction);
        });
    }
    // The image (and its spinner while it loads) steps aside for a picked photo.
    void setPhoto(const QImage &img)
    {
        // The photo is painted by this widget, and children are drawn over their parent, so the
        // network picture has to be hidden or it would cover the photo. A null image brings it
        // back.
        photo = img;
        image->setVisible(photo.isNull());
        update();
    }
    NetworkImage *image;
    QImage photo;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!photo.isNull()) {
            QPainterPath clip;
            clip.addEllipse(QRectF(rect()));
            p.setClipPath(clip);
            // The photo is scaled until it covers the circle and then centred, and the clip cuts
            // off the rest. A photo of 400 by 200 becomes 200 by 100 and is drawn from x = -50, so
            // its middle half is seen.
            const QSizeF s = QSizeF(photo.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), photo);
            p.setClipping(false);
        }
    }
};

// The pencil badge over the preview.
class Pencil : public QWidget {
public:
    explicit Pencil(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(30, 30);
        // The badge lies over the preview as a sibling; letting the mouse through means that a
        // click on the pencil also opens the picker.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        // The outline in the sheet's own colour sets the badge apart from the picture. It is 2
        // wide, hence the inset of 1; the icon of 14 at offset 8 sits in the middle of 30.
        p.setPen(QPen(t.sheetBackground, 2));
        p.setBrush(t.info);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        AppIcons::paint(p, AppIcon::Edit, QRectF(8, 8, 14, 14), AppTheme::of(this).onAction);
    }
};

} // namespace

// Makes a caption with a line edit below it. The returned box owns both; field, which may be null,
// only receives a pointer to the edit so that the caller can read it later, and must not be used
// after the box is gone.
QWidget *buildTextField(const QString &label, const QString &text, bool obscure, QLineEdit **field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto *l = new QLabel(label, box);
    l->setFont(AppTheme::font(12, QFont::DemiBold));
    AppTheme::setRole(l, StyleRole::Secondary);
    v->addWidget(l);
    auto *edit = new QLineEdit(text, box);
    edit->setCursorPosition(0); // a long address shows its start
    edit->setAccessibleName(label);
    edit->setMinimumHeight(48);
    AppTheme::setRole(edit, StyleRole::FilledField); // filled, without an outline
    if (obscure) {
        edit->setEchoMode(QLineEdit::Password);
        // No copy out of a masked key, and no input method that keeps what was typed.
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    v->addWidget(edit);
    if (field)
        *field = edit;
    return box;
}

// ---- the screen's operations ---------------------------------------------------------------

void SettingsScreen::showEditProfileModal(const AppUser &user)
{
    // The sheet is made without a parent and handed to the navigator together with its options.
    if (auto *nav = navigator())
        nav->showModalBottomSheet(new EditProfileSheet(container(), user),
                                  sheetOptions(QStringLiteral("EditProfileSheet")));
}

void SettingsScreen::showClearDataConfirmation()
{
    auto *nav = navigator();
    if (!nav)
        return;
    HapticHelper(container()).lightImpact();
    const AppText t(read(localeProvider));
    auto *cancel = CustomDialog::actionButton(t.tr(QStringLiteral("cancel")), CustomDialog::ActionStyle::Muted);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *confirm = CustomDialog::actionButton(t.tr(QStringLiteral("confirm_clear")),
                                               CustomDialog::ActionStyle::DangerFilled);
    confirm->setObjectName(QStringLiteral("confirmClear"));
    auto *dialog = new CustomDialog(t.tr(QStringLiteral("clear_data_title")),
                                    t.tr(QStringLiteral("clear_data_confirm")), {cancel, confirm});
    dialog->setObjectName(QStringLiteral("clearDataDialog"));
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    // The work is done in the click handler, with the dialog as its context, so it captures the
    // container and the texts and not the screen. The texts stay in the language the dialog was
    // opened in.
    auto &c = container();
    connect(confirm, &QPushButton::clicked, dialog, [dialog, &c, t] {
        // Closes without a value: nobody waits for an answer here, unlike the sign-out dialog,
        // whose result travels through the future.
        dialog->close();
        c.read(taskRepositoryProvider)->clear();
        HapticHelper(c).mediumImpact();
        snack(t.tr(QStringLiteral("data_cleared")), AppTheme::of(false).success);
    });
    CustomDialog::show(nav, dialog);
}

void SettingsScreen::showSignOutConfirmation()
{
    auto *nav = navigator();
    if (!nav)
        return;
    const AppText t(read(localeProvider));
    auto *cancel = CustomDialog::actionButton(t.tr(QStringLiteral("cancel")), CustomDialog::ActionStyle::Muted);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *confirm = CustomDialog::actionButton(t.tr(QStringLiteral("sign_out")), CustomDialog::ActionStyle::Danger);
    confirm->setObjectName(QStringLiteral("confirmSignOut"));
    auto *dialog = new CustomDialog(t.tr(QStringLiteral("confirm_sign_out_title")),
                                    t.tr(QStringLiteral("confirm_sign_out_content")), {cancel, confirm});
    dialog->setObjectName(QStringLiteral("signOutDialog"));
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(false); });
    connect(confirm, &QPushButton::clicked, dialog, [dialog] { dialog->close(true); });
    // Only an explicit "yes" signs out; a tap beside it or Escape gives no answer.
    auto &c = container();
    // The buttons only close the dialog with true or false; the decision is taken here, once the
    // route has finished.
    platform::whenFinished(CustomDialog::show(nav, dialog), this, [&c](const QFuture<std::any> &f) {
        // result() may be called only when there is a result, so a cancelled or empty future has
        // to be turned away first.
        if (f.isCanceled() || f.resultCount() == 0)
            return;
        const std::any answer = f.result();
        // The pointer form of any_cast gives null instead of throwing when the value is empty or
        // not a bool, so nothing but a stored true gets past the next check.
        const bool *yes = std::any_cast<bool>(&answer);
        if (!yes || !*yes)
            return;
        if (auto auth = c.read(authServiceProvider))
            auth->signOut();
    });
}

void SettingsScreen::showFeedbackModal()
{
    if (auto *nav = navigator()) {
        HapticHelper(container()).lightImpact();
        nav->showModalBottomSheet(new FeedbackSheet(container()), sheetOptions(QStringLiteral("FeedbackSheet")));
    }
}

void SettingsScreen::showAboutModal()
{
    if (auto *nav = navigator()) {
        HapticHelper(container()).lightImpact();
        auto o = sheetOptions(QStringLiteral("AboutSheet"));
        // The sheet takes 70 percent of the navigator's height, cut to whole pixels: 800 gives
        // 560.
        o.height = int(nav->height() * 0.7);
        nav->showModalBottomSheet(new AboutSheet(container()), o);
    }
}

void SettingsScreen::showAiConfigModal()
{
    if (auto *nav = navigator())
        nav->showModalBottomSheet(new AiConfigSheet(container()), sheetOptions(QStringLiteral("AiConfigSheet")));
}

// ---- edit profile --------------------------------------------------------------------------

QStringList EditProfileSheet::presetAvatars()
{
    // Trailing slashes are dropped, however many there are, because the path added below begins
    // with one.
    QString host = VORLO_SETTING(AVATAR_HOST);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    // The order of the seeds is the meaning of a preset's index: the buttons, refresh() and save()
    // each call this function and pick by position, so they agree only while the list is the same
    // each time.
    QStringList out;
    for (const char *seed : {"Felix", "Aneka", "Bella", "Coco", "Daisy", "Jack", "Leo"})
        out << host + QStringLiteral("/7.x/adventurer/png?seed=") + QString::fromLatin1(seed);
    return out;
}

// The user is taken by value and kept, so the form starts from the record it was opened with.
// refresh() uses the preview, the preset buttons, the save button and its spinner, so refreshNow()
// has to stay last.
EditProfileSheet::EditProfileSheet(platform::ProviderContainer &container, AppUser user, QWidget *parent)
    : Screen(container, QStringLiteral("Edit Profile"), parent), user_(std::move(user))
{
    setObjectName(QStringLiteral("EditProfileSheet"));
    const AppText t(read(localeProvider));
    setAccessibleName(t.tr(QStringLiteral("edit_profile")));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 12, 0, 0);
    SheetFrame::attach(this, kSheetRadius);
    outer->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    auto *scroll = new QScrollArea(this);
    ScrollView::takeTabOnlyToScroll(scroll);
    platform::setAccessible(scroll, t.tr(QStringLiteral("edit_profile")), QAccessible::Pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    // The sheet's margin is the content's; the row of presets runs to the sheet's sides, so an
    // avatar that scrolls is cut by the sheet's edge, not in mid-air at the margin.
    v->setContentsMargins(0, 16, 0, 24);
    v->setSpacing(0);
    // Gives a widget the side margin that the content itself lacks. With no alignment the widget
    // fills the row; with one it keeps its own size and is placed in it.
    auto padded = [v](QWidget *w, Qt::Alignment alignment = {}) {
        auto *h = new QHBoxLayout;
        h->setContentsMargins(kSheetMargin, 0, kSheetMargin, 0);
        h->addWidget(w, 0, alignment);
        v->addLayout(h);
    };
    padded(sheetTitle(t.tr(QStringLiteral("edit_profile")), content));
    v->addSpacing(24);

    // The preview and the pencil overlap, so they are placed by hand in a box of fixed size, not
    // by a layout. The pencil is made second and so lies on top; at 70 with a size of 30 it ends
    // exactly at the box's corner.
    auto *previewBox = new QWidget(content);
    previewBox->setFixedSize(100, 100);
    auto *preview = new Preview(previewBox);
    preview->setObjectName(QStringLiteral("avatarPreview"));
    preview->setAccessibleName(t.tr(QStringLiteral("edit_profile")));
    auto *pencil = new Pencil(previewBox);
    pencil->move(70, 70);
    // refresh() casts this pointer back to Preview, a type local to this file, so nothing else may
    // be stored in it.
    preview_ = preview;
    previewImage_ = preview->image;
    connect(preview, &QAbstractButton::clicked, this, [this] { pickPhoto(); });
    padded(previewBox, Qt::AlignHCenter);
    v->addSpacing(24);

    auto *presetScroll = new QScrollArea(content);
    ScrollView::takeTabOnlyToScroll(presetScroll);
    platform::setAccessible(presetScroll, QStringLiteral("Avatars"), QAccessible::List);
    presetScroll->setFrameShape(QFrame::NoFrame);
    presetScroll->setWidgetResizable(true);
    presetScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    presetScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for buttons 68 high with 4 to spare, since no scroll bar takes any of the height.
    presetScroll->setFixedHeight(72);
    presetScroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(kSheetMargin, 0, kSheetMargin, 0);
    h->setSpacing(8);
    const QStringList urls = presetAvatars();
    for (int i = 0; i < urls.size(); ++i) {
        auto *b = new PresetButton(urls[i], row);
        b->setObjectName(QStringLiteral("preset_%1").arg(i));
        // The spoken name is the part of the query after the equals sign: "seed=Felix" gives
        // "Avatar Felix".
        b->setAccessibleName(QStringLiteral("Avatar ") + QUrl(urls[i]).query().section(QLatin1Char('='), 1));
        connect(b, &QAbstractButton::clicked, this, [this, i] { choosePreset(i); });
        h->addWidget(b);
        presets_.append(b);
    }
    h->addStretch();
    presetScroll->setWidget(row);
    v->addWidget(presetScroll);
    v->addSpacing(20);

    // A user without a display name starts with an empty field, which save() does not accept until
    // something is typed.
    padded(buildTextField(t.tr(QStringLiteral("display_name")), user_.displayName().value_or(QString()), false,
                          &nickname_, content));
    nickname_->setObjectName(QStringLiteral("nickname"));
    v->addSpacing(28);

    save_ = new QPushButton(t.tr(QStringLiteral("save_profile")), content);
    save_->setObjectName(QStringLiteral("saveProfile"));
    AppTheme::setLarge(save_);
    save_->setCursor(Qt::PointingHandCursor);
    // The spinner is a child of the button and belongs to no layout, so refresh() and setSaving()
    // centre it by hand.
    spinner_ = new SmallSpinner(22, 2.5, save_);
    spinner_->hide();
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    padded(save_);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    refreshNow();
}

// Tests in the same order as refresh(), and for the last two cases reads the address that
// refresh() has set, so it is right only after a refresh. "avatar" tells that an address is set,
// not that its picture has loaded.
QString EditProfileSheet::previewSource() const
{
    if (pickedBytes_)
        return QStringLiteral("photo");
    if (preset_)
        return QStringLiteral("preset");
    if (!previewImage_->url().isEmpty())
        return QStringLiteral("avatar");
    return QStringLiteral("person");
}

void EditProfileSheet::refresh()
{
    auto *preview = static_cast<Preview *>(preview_);
    // The picked photo comes first, then the preset, then the user's own avatar. Giving the
    // preview a null photo is what uncovers the network picture again.
    if (pickedBytes_) {
        QImage img;
        img.loadFromData(*pickedBytes_);
        preview->setPhoto(img);
    } else {
        preview->setPhoto(QImage());
        // Stays empty when there is neither a preset nor a web address, and previewSource() then
        // answers "person".
        QString url;
        if (preset_)
            url = presetAvatars().value(*preset_);
        else if (user_.avatar() && NetworkImageCache::isWebAddress(*user_.avatar()))
            url = user_.avatar()->trimmed(); // never read as a local file
        previewImage_->setUrl(url);
    }
    for (int i = 0; i < presets_.size(); ++i) {
        auto *b = static_cast<QAbstractButton *>(presets_[i]);
        // A checkable button toggles itself on a click, so a second tap on the chosen avatar would
        // take its ring away while preset_ still names it. Setting each button from preset_
        // corrects that and also clears the previous choice.
        b->setChecked(preset_ && *preset_ == i);
        b->update();
    }
    // Half of the free space on each side: a button 300 wide with a spinner of 22 puts it at x =
    // 139.
    spinner_->move((save_->width() - spinner_->width()) / 2, (save_->height() - spinner_->height()) / 2);
}

void EditProfileSheet::pickPhoto()
{
    // A photo picked during a save could not become part of it, so the picker is not opened then.
    if (saving_)
        return;
    auto picker = read(mediaPickerProvider);
    if (!picker)
        return;
    // The callback touches the sheet's members, so it goes through the sheet's lifetime(). The
    // picker is captured as well, because the picked path has to be given back to it.
    lifetime().whenFinished(picker->pickImage(kMaxPhotoEdge, kMaxPhotoEdge, 85),
                            [this, picker](const QFuture<std::optional<QString>> &f) {
                                const std::optional<QString> path = platform::MediaPicker::picked(f);
                                if (!path)
                                    return; // cancelled: nothing changes
                                QFile file(*path);
                                // Each way out after a path was picked releases it, this one too.
                                // The error text is taken first, and the earlier avatar choice
                                // stays.
                                if (!file.open(QIODevice::ReadOnly)) {
                                    fail(QStringLiteral("Error: ") + file.errorString());
                                    picker->release(*path);
                                    return;
                                }
                                const QByteArray bytes = file.readAll();
                                file.close();
                                picker->release(*path); // what is sent is held in memory
                                // fileName() only splits the path's text, so it still works after
                                // the release.
                                setPickedPhoto(bytes, QFileInfo(*path).fileName());
                            });
}

// Keeps a photo within the bound as it is, byte for byte, and re-encodes a larger one or one whose
// size cannot be told beforehand. Only a photo that passes replaces the current choice.
void EditProfileSheet::setPickedPhoto(const QByteArray &bytes, const QString &fileName)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the stored orientation while decoding, so the pixels that are encoded again already
    // stand upright.
    reader.setAutoTransform(true);
    // Asks the image's header for the size without decoding the pixels, so a huge photo is never
    // unpacked in full just to be measured.
    const QSize size = reader.size();
    QByteArray out = bytes;
    QString name = fileName;
    if (!size.isValid() || size.width() > kMaxPhotoEdge || size.height() > kMaxPhotoEdge) {
        // Decoded straight at the bounded size, then sent as JPEG.
        if (size.isValid())
            reader.setScaledSize(size.scaled(kMaxPhotoEdge, kMaxPhotoEdge, Qt::KeepAspectRatio));
        // With a bound of E, a photo of 2E by E is read as E by E/2. When the size was unknown no
        // scaling is set, and the image is read at its own size.
        const QImage img = reader.read();
        if (img.isNull()) {
            fail(QStringLiteral("Error: ") + reader.errorString());
            return;
        }
        // It still holds the original file; a shorter JPEG written over that could leave old bytes
        // at its end.
        out.clear();
        QBuffer encoded(&out);
        encoded.open(QIODevice::WriteOnly);
        img.save(&encoded, "JPEG", 85);
        // Only the last suffix is replaced, to match the new format: "a.b.png" becomes "a.b.jpg".
        name = QFileInfo(fileName).completeBaseName() + QStringLiteral(".jpg");
    }
    // The bytes and the name are set and cleared together, as save() uploads only when it has
    // both. Dropping the preset keeps the two kinds of choice exclusive; choosePreset() does the
    // reverse.
    pickedBytes_ = out;
    pickedName_ = name;
    preset_.reset();
    refreshNow();
}

void EditProfileSheet::choosePreset(int index)
{
    // A tap during a save changes no choice, so what is shown as chosen stays what is being sent.
    // The index must be a position in presetAvatars().
    if (saving_)
        return;
    preset_ = index;
    pickedBytes_.reset();
    pickedName_.reset();
    refreshNow();
}

void EditProfileSheet::setSaving(bool saving)
{
    // This flag is what holds off a second save, a new pick and another preset; the button itself
    // is not disabled.
    saving_ = saving;
    const AppText t(read(localeProvider));
    save_->setText(saving ? QString() : t.tr(QStringLiteral("save_profile")));
    // The text is empty while the spinner turns, so the name is set explicitly and a screen reader
    // still has something to read.
    save_->setAccessibleName(t.tr(QStringLiteral("save_profile")));
    // Worked out again here, since the button may have got another size from the layout since the
    // last refresh.
    spinner_->move((save_->width() - spinner_->width()) / 2, (save_->height() - spinner_->height()) / 2);
    spinner_->setVisible(saving);
}

// The sheet stays open: the bar stands over it, or the user would never see why.
void EditProfileSheet::fail(const QString &text)
{
    // Only shows the message. The saving state is left as it is, so save() has to end it itself
    // after a failure.
    platform::SnackBarOptions o;
    o.aboveRoutes = true;
    platform::rootScaffoldMessengerKey.showSnackBar(text, platform::MessageHost::kDefaultDurationMs, o);
}

void EditProfileSheet::save()
{
    if (saving_)
        return;
    // A name of nothing but spaces counts as empty: nothing is sent, and the sheet stays open as
    // it was.
    const QString nickname = nickname_->text().trimmed();
    if (nickname.isEmpty())
        return;
    auto auth = read(authServiceProvider);
    if (!auth)
        return;
    setSaving(true);
    auto &c = container();
    // The requests may outlast the sheet, so their end goes through a guarded pointer that turns
    // null when the sheet is deleted. The container is captured by reference and has to live until
    // then.
    QPointer<EditProfileSheet> self(this);
    auto finish = [self, &c](const QFuture<void> &f) {
        const QString error = failureText(f);
        if (!self)
            return; // closed meanwhile: the save ran on, the sheet is left alone
        if (error.isEmpty()) {
            // The saving state is not taken back on success, so a further tap while the sheet
            // closes cannot start a second save. Only the failure path below makes the form usable
            // again.
            self->closeRoute();
            HapticHelper(c).mediumImpact();
            return;
        }
        self->fail(QStringLiteral("Error: ") + error);
        self->setSaving(false);
    };
    // Shared by both ways of saving. It captures the service and the trimmed name, not the sheet,
    // so it can still run after the sheet is gone.
    auto update = [auth, nickname](const std::optional<QString> &avatar) {
        return auth->updateProfile(avatar, nickname);
    };
    if (pickedBytes_ && pickedName_) {
        auto client = read(selfHostedAuthServiceProvider);
        QFuture<QString> upload = client->uploadAvatar(*pickedBytes_, *pickedName_);
        // Upload first, then the profile with its address; the chain runs on past a closed
        // sheet, so it is bound to the application.
        auto *context = qApp;
        platform::whenFinished(upload, context, [update, finish](const QFuture<QString> &u) {
            QString url;
            try {
                // result() rethrows a failed upload. The exception is packed into a failed future,
                // so that finish() handles it like a failed profile update, and the profile is not
                // touched.
                url = u.result();
            } catch (...) {
                QFuture<void> failed = QtFuture::makeExceptionalFuture<void>(std::current_exception());
                finish(failed);
                return;
            }
            QFuture<void> next = update(url);
            // The second step starts only with the address that the upload returned; finish() is
            // then called once, with the outcome of this step.
            platform::whenFinished(next, qApp, [finish](const QFuture<void> &n) { finish(n); });
        });
        return;
    }
    // Stays unset when neither a photo nor a preset was chosen, so that only the name carries a
    // new value.
    std::optional<QString> avatar;
    if (preset_)
        avatar = presetAvatars().value(*preset_);
    platform::whenFinished(update(avatar), qApp, [finish](const QFuture<void> &f) { finish(f); });
}

// ---- feedback ------------------------------------------------------------------------------

FeedbackSheet::FeedbackSheet(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Feedback"), parent)
{
    setObjectName(QStringLiteral("FeedbackSheet"));
    const AppText t(read(localeProvider));
    // Kept in a member, so that copy() puts exactly the text on the clipboard that the label
    // shows.
    address_ = t.tr(QStringLiteral("feedback_email"));
    setAccessibleName(t.tr(QStringLiteral("feedback")));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 12, 24, 32);
    v->setSpacing(0);
    SheetFrame::attach(this, kSheetRadius);
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    v->addWidget(sheetTitle(t.tr(QStringLiteral("feedback")), this));
    v->addSpacing(24);
    auto *box = new QFrame(this);
    AppTheme::setRole(box, StyleRole::Card);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(16, 12, 8, 12);
    h->setSpacing(12);
    auto *icon = new QLabel(box);
    icon->setPixmap(AppIcons::pixmap(AppIcon::Mail, AppTheme::of(false).info, 24));
    h->addWidget(icon);
    auto *address = new QLabel(address_, box);
    address->setObjectName(QStringLiteral("feedbackAddress"));
    // The address comes from the string table and is shown literally. It can also be selected with
    // the mouse, so the button is not the only way to copy it.
    address->setTextFormat(Qt::PlainText);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address->setFont(AppTheme::font(15, QFont::DemiBold));
    h->addWidget(address, 1);
    auto *copyButton = new QPushButton(box);
    copyButton->setObjectName(QStringLiteral("copyAddress"));
    AppTheme::setRole(copyButton, StyleRole::IconButton);
    copyButton->setIcon(AppIcons::icon(AppIcon::ContentCopy, AppTheme::of(false).info, 22));
    copyButton->setIconSize(QSize(22, 22));
    copyButton->setFixedSize(44, 44);
    copyButton->setCursor(Qt::PointingHandCursor);
    copyButton->setAccessibleName(QStringLiteral("Copy"));
    connect(copyButton, &QPushButton::clicked, this, [this] { copy(); });
    h->addWidget(copyButton);
    v->addWidget(box);
    refreshNow();
}

void FeedbackSheet::copy()
{
    QGuiApplication::clipboard()->setText(address_);
    HapticHelper(container()).mediumImpact();
    // The language is read while the sheet is still open. The message is shown after closing,
    // through the root host, so it does not need the sheet.
    const QString message = AppStrings::get(QStringLiteral("email_copied"), read(localeProvider));
    closeRoute();
    platform::rootScaffoldMessengerKey.showSnackBar(message);
}

// ---- about ---------------------------------------------------------------------------------

QString AboutSheet::versionLine() { return QStringLiteral("Version ") + QString::fromUtf8(build::kVERSION); }

AboutSheet::AboutSheet(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("About"), parent)
{
    setObjectName(QStringLiteral("AboutSheet"));
    const AppText t(read(localeProvider));
    setAccessibleName(t.tr(QStringLiteral("about_title")));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(28, 12, 28, 24);
    v->setSpacing(0);
    SheetFrame::attach(this, kSheetRadius);
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    v->addWidget(sheetTitle(t.tr(QStringLiteral("about_title")), this));
    v->addSpacing(20);
    auto *icon = new AppIconTile(72, this);
    icon->setDark(AppTheme::isDarkAt(this));
    v->addWidget(icon, 0, Qt::AlignHCenter);
    v->addSpacing(8);
    auto *version = new QLabel(versionLine(), this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(version, StyleRole::Secondary);
    version->setFont(AppTheme::font(13));
    v->addWidget(version);
    v->addSpacing(20);
    auto *content = new QLabel(t.tr(QStringLiteral("about_content")), this);
    content->setObjectName(QStringLiteral("aboutContent"));
    content->setTextFormat(Qt::PlainText);
    content->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    content->setWordWrap(true);
    content->setFont(AppTheme::font(15));
    // Takes the height left over in the sheet, whose height is fixed by showAboutModal(); the top
    // alignment keeps a short text directly below the version.
    v->addWidget(content, 1);
    refreshNow();
}

// ---- AI configuration ----------------------------------------------------------------------

bool AiConfigSheet::isInsecureEndpoint(const QString &baseUrl)
{
    // QUrl gives the scheme in lower case, so capitals in the typed text do not matter. An empty
    // text or one without a scheme matches neither case below and is reported as insecure.
    const QUrl url(baseUrl.trimmed());
    if (url.scheme() == QLatin1String("https"))
        return false;
    // Plain http to this machine stays on it.
    const QHostAddress host(url.host());
    // A host that is not a numeric address leaves QHostAddress null, which is not loopback; that
    // is why "localhost" has to be compared by name.
    if (url.scheme() == QLatin1String("http") && (url.host() == QLatin1String("localhost") || host.isLoopback()))
        return false;
    return true;
}

AiConfigSheet::AiConfigSheet(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("AI Configuration"), parent)
{
    setObjectName(QStringLiteral("AiConfigSheet"));
    // Read once to fill the fields. save() reads the settings again, so the two may differ by
    // then.
    const ApiSettings current = read(apiSettingsProvider);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 12, 24, 24);
    v->setSpacing(0);
    SheetFrame::attach(this, kSheetRadius);
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    v->addWidget(sheetTitle(QStringLiteral("AI Configuration"), this));
    v->addSpacing(24);
    v->addWidget(buildTextField(QStringLiteral("API Key"), current.apiKey(), true, &key_, this));
    key_->setObjectName(QStringLiteral("apiKey"));
    v->addSpacing(16);
    v->addWidget(buildTextField(QStringLiteral("Base URL"), current.baseUrl(), false, &baseUrl_, this));
    baseUrl_->setObjectName(QStringLiteral("baseUrl"));
    v->addSpacing(6);
    warning_ = new QLabel(QStringLiteral("Not https: the API key would be sent unencrypted."), this);
    warning_->setObjectName(QStringLiteral("insecureWarning"));
    warning_->setWordWrap(true);
    warning_->setFont(AppTheme::font(12, QFont::DemiBold));
    AppTheme::setRole(warning_, StyleRole::ErrorText);
    v->addWidget(warning_);
    v->addSpacing(10);
    v->addWidget(buildTextField(QStringLiteral("Model"), current.model(), false, &model_, this));
    model_->setObjectName(QStringLiteral("model"));
    v->addSpacing(28);
    save_ = new QPushButton(QStringLiteral("SAVE CHANGES"), this);
    save_->setObjectName(QStringLiteral("saveChanges"));
    AppTheme::setLarge(save_);
    save_->setCursor(Qt::PointingHandCursor);
    connect(save_, &QPushButton::clicked, this, [this] { this->save(); });
    v->addWidget(save_);
    // Connected after the field got its first text, which therefore sends no signal here; the
    // direct call that follows sets the warning for the stored address.
    connect(baseUrl_, &QLineEdit::textChanged, this, [this] { updateWarning(); });
    updateWarning();
    auto settings = notifier(apiSettingsProvider);
    // The stored key may not have been read yet. Until it is, the key field and the button are
    // locked, since a save now would replace the stored key with an empty one. The address and the
    // model can be edited meanwhile.
    if (settings->keyPending()) {
        key_->clear();
        key_->setEnabled(false);
        save_->setEnabled(false);
        lifetime().whenFinished(settings->settledSettings(), [this](const QFuture<ApiSettings> &f) {
            // If the future ends without a result, the key is taken from the settings as they
            // stand, so the sheet is unlocked either way.
            offerKey(f.resultCount() > 0 ? f.result().apiKey() : read(apiSettingsProvider).apiKey());
        });
    }
    refreshNow();
}

void AiConfigSheet::offerKey(const QString &key)
{
    // Only the key is filled in; what was typed in the other two fields during the wait is kept.
    key_->setText(key);
    key_->setEnabled(true);
    save_->setEnabled(true);
}

// The warning informs and does not block: save() accepts such an address as well.
void AiConfigSheet::updateWarning() { warning_->setVisible(isInsecureEndpoint(baseUrl_->text())); }

void AiConfigSheet::save()
{
    // Nothing else is checked: an empty text is stored empty.
    const ApiSettings current = read(apiSettingsProvider);
    // Just the three texts of this sheet are set as changes, and they are applied to the settings
    // as they are at this moment, not as they were when it opened.
    ApiSettings::Changes changes;
    changes.apiKey = key_->text().trimmed();
    changes.baseUrl = baseUrl_->text().trimmed();
    changes.model = model_->text().trimmed();
    // A disabled button sends no clicks; this check covers a call of save() by another way.
    if (!save_->isEnabled())
        return; // the stored key has not arrived yet
    // Read before closing and captured by value, because the answer may arrive when the sheet no
    // longer exists.
    const QString language = read(localeProvider);
    // The update starts before the sheet closes, and its future is kept to learn whether the key
    // could be stored. Closing does not wait for it.
    const QFuture<bool> kept = notifier(apiSettingsProvider)->update(current.copyWith(changes));
    closeRoute();
    // Told once the secure store has answered: without a keyring the key lasts this run only.
    auto *host = platform::rootScaffoldMessengerKey.host();
    // The host is also the context of the callback below. Without one there is nowhere to show a
    // message, but the settings have been handed over already.
    if (!host)
        return;
    platform::whenFinished(kept, host, [language](const QFuture<bool> &f) {
        // The special message needs an actual answer of false. The other two tests come first
        // because result() must not be asked of a future that has none.
        const bool runOnly = !f.isCanceled() && f.resultCount() > 0 && !f.result();
        platform::rootScaffoldMessengerKey.showSnackBar(
            runOnly ? AppStrings::get(QStringLiteral("ai_key_this_run_only"), language)
                    : QStringLiteral("AI Settings Updated"));
    });
}

} // namespace vorlo
