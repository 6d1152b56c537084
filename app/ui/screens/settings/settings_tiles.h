#pragma once
// The rows of the settings screen: collapsible groups, plain rows with an optional trailing
// control, the theme and language pills, the vibration intensity slider and the AI persona
// tile that opens to its three options. Each is built once and shown from state by its
// owner (SettingsScreen::refresh); none keeps a setting of its own.

#include "app/data/models/ai_persona.h"
#include "app/ui/kit/tap_target.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace vorlo {
class ImplicitAnimation;
}

namespace vorlo::settings {

// A section with a header (title and an arrow) that opens and closes its rows; the rows stay
// alive while it is closed. A divider follows it.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString &key, QWidget *parent = nullptr);
    QString key() const { return key_; }
    void setTitle(const QString &title);
    QString title() const;
    void addRow(QWidget *row);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    QAbstractButton *header() const { return header_; }
    QWidget *body() const { return body_; }

signals:
    void toggled(bool expanded);

private:
    QString key_;
    QAbstractButton *header_;
    QWidget *body_;
    QVBoxLayout *rows_;
    bool expanded_ = false;
};

// One row: icon, title, optional subtitle, optional trailing control; with a tap action the
// whole row is a button (a TapTarget that clicks it), without one a plain row.
class SettingsTile : public TapTarget {
    Q_OBJECT
public:
    SettingsTile(AppIcon icon, QWidget *trailing = nullptr, std::function<void()> onTap = {},
                 QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle = QString());
    void setIcon(AppIcon icon);
    void setIconColor(std::optional<QColor> c);
    // A style role for the title (errorText draws it red).
    void setTitleRole(StyleRole role);
    QString titleText() const;
    AppIcon icon() const { return icon_; }
    QLabel *titleLabel() const { return title_; }
    QWidget *trailing() const { return trailing_; }
    void tap() { click(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon icon_;
    QLabel *title_;
    QLabel *subtitle_;
    QWidget *trailing_;
    std::optional<QColor> iconColor_;
};

// A pill of the theme or language row: filled with the ink colour when selected, grey
// content otherwise; the colours move over 200 ms.
class OptionPill : public QAbstractButton {
    Q_OBJECT
public:
    // With an icon it shows the icon, else its text.
    OptionPill(std::optional<AppIcon> icon, const QString &text, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setIconKind(AppIcon icon)
    {
        icon_ = icon;
        update();
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<AppIcon> icon_;
    ImplicitAnimation *shown_; // 0 unselected .. 1 selected
};

// Vibration intensity: icon, title, the label chip, and a 0..1 slider in steps of 0.1.
class VibrationTile : public QWidget {
    Q_OBJECT
public:
    explicit VibrationTile(QWidget *parent = nullptr);
    void setState(const QString &title, const QString &label, bool off, double value);
    QSlider *slider() const { return slider_; }
    QLabel *chip() const { return chip_; }
    bool chipGrey() const { return off_; }

signals:
    // The user moved the slider to this value.
    void changed(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *title_;
    QLabel *chip_;
    QSlider *slider_;
    bool off_ = false;
};

// The AI persona: a header with the current persona that opens (250 ms, ease in-out) the
// panel of the three options; the panel stays open after a choice.
class PersonaTile : public QWidget {
    Q_OBJECT
public:
    explicit PersonaTile(QWidget *parent = nullptr);
    void setState(const QString &languageCode, AIPersona persona);
    void toggleExpand();
    bool isExpanded() const { return expanded_; }
    // The controller's value: 0 collapsed .. 1 expanded.
    double expansion() const;
    QAbstractButton *header() const { return header_; }
    QList<QAbstractButton *> options() const { return options_; }
    QWidget *panel() const { return panel_; }

    static QColor color(AIPersona persona);
    static AppIcon icon(AIPersona persona);

signals:
    void toggled();
    void chosen(AIPersona persona);

private:
    void setValue(double v);
    QAbstractButton *header_;
    QWidget *panel_;
    QList<QAbstractButton *> options_;
    ImplicitAnimation *controller_;
    bool expanded_ = false;
};

} // namespace vorlo::settings
