#pragma once
// TypewriterText: shows a text as if it were being typed, one grapheme (a user-perceived
// character: a letter with its marks, an emoji sequence) per interval, draws every line break
// as a thin divider, and calls back once the whole text is shown: a text of n graphemes is
// complete after n intervals and calls back one interval later (an empty text after one).
//
// setText with the text already set keeps typing where it was; another text starts again from
// empty, and only its typing calls back. The ticks go through platform::Timers and stop with
// the widget, so no callback follows once it is gone.

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlo {

namespace platform {
class Ticker;
}

class TypewriterText : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 50;
    static constexpr int kDividerSpacing = 24;

    explicit TypewriterText(QWidget *parent = nullptr);
    ~TypewriterText() override;

    void setText(const QString &text);
    // Types the text from empty even when it is the one already set: a new answer that happens
    // to read as the last one is still typed, and called back.
    void typeAfresh(const QString &text);
    // Shows nothing and stops typing; no callback follows.
    void clear();
    QString text() const { return text_; }
    // The style of every line; its colour (alpha 0: none) also tints the dividers.
    void setStyle(const QFont &font, const QColor &color, double lineHeight = 1.0);
    void setAlignment(Qt::Alignment alignment);
    void setInterval(int ms) { intervalMs_ = ms; }
    std::function<void()> onComplete;

    QString shownText() const { return shown_; }
    bool isTyping() const;
    // The text split into graphemes.
    static QStringList graphemes(const QString &text);
    // The pieces drawn: shown text split at every line break (a divider after each but the last).
    QStringList pieces() const;
    QColor dividerColor() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Keeps the minimum height at the typed text's wrapped height for the current width (a
    // layout in a scroll area would otherwise size it for a guessed width and clip it).
    void fitHeight();
    void startTyping();
    void tick();
    // Lays the shown text out at a width; draws it when a painter is given. Returns the height.
    int layoutText(int width, QPainter *painter) const;

    QString text_;
    QString shown_;
    QStringList graphemes_;
    int index_ = 0;
    int intervalMs_ = kDefaultIntervalMs;
    QFont font_;
    QColor color_;
    double lineHeight_ = 1.0;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    std::unique_ptr<platform::Ticker> ticker_;
    bool started_ = false;
};

} // namespace vorlo
