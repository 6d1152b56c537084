#pragma once
// ResponsiveCenter: keeps its content at a readable width. Up to maxWidth the content (inside
// the padding) takes the whole width; wider, it is maxWidth wide and centred. Its height
// follows the content's height for that width.

#include <QMargins>
#include <QWidget>

namespace vorlo {

class ResponsiveCenter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 600;

    explicit ResponsiveCenter(QWidget *child, int maxWidth = kMaxWidth, QMargins padding = {},
                              QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    int maxWidth() const { return maxWidth_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A child whose height follows its width (wrapped text, a chart with an aspect ratio) gets
    // that height at the width it is given, also inside a scroll area.
    bool hasHeightForWidth() const override { return child_->hasHeightForWidth(); }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();
    void syncPolicy();
    QWidget *child_;
    int maxWidth_;
    QMargins padding_;
};

} // namespace vorlo
