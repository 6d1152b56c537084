#pragma once
// Layout builders: a widget's boxes written as nested columns and rows, in the order they show,
// instead of a run of addWidget / addSpacing / addLayout calls on named layouts.
//
//   using namespace vorlo::layout;
//   Column{Margins{24, 10, 24, 24}, Spacing{0},
//          Item{handle, 0, Qt::AlignHCenter}, Space{16}, title_, Space{16},
//          Row{Spacing{12}, Item{skip, 1}, Item{add, 2}},
//          Stretch{}}
//       .attachTo(content);
//
// A builder makes its QVBoxLayout / QHBoxLayout at once and adds each element in order, with the
// calls a hand-written layout makes, so a tree built either way is drawn the same. A nested
// column or row is added as a layout of its parent; the widgets are made (with their parents)
// before the builder that places them.

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

#include <initializer_list>

namespace vorlo::layout {

// A widget with its stretch factor and alignment in the box.
struct Item {
    QWidget *widget;
    int stretch = 0;
    Qt::Alignment alignment = {};
};
// Fixed space between two elements (addSpacing).
struct Space {
    int size;
};
// Stretchable space (addStretch).
struct Stretch {
    int factor = 0;
};
// The box's contents margins and its spacing between elements.
struct Margins {
    int left, top, right, bottom;
};
struct Spacing {
    int size;
};

class Box;

// A nested column or row with its stretch factor in the box.
struct Grow {
    Grow(const Box &box, int factor);
    QBoxLayout *layout;
    int factor;
};

class Element {
public:
    Element(QWidget *widget) : kind_(Kind::Widget), item_{widget} {}
    Element(Item item) : kind_(Kind::Widget), item_(item) {}
    Element(QLayout *layout) : kind_(Kind::Layout), layout_(layout) {}
    Element(const Box &box);
    Element(Grow grow) : kind_(Kind::Layout), layout_(grow.layout), value_(grow.factor) {}
    Element(Space space) : kind_(Kind::Space), value_(space.size) {}
    Element(Stretch stretch) : kind_(Kind::Stretch), value_(stretch.factor) {}
    Element(Margins margins) : kind_(Kind::Margins), margins_(margins.left, margins.top, margins.right, margins.bottom)
    {}
    Element(Spacing spacing) : kind_(Kind::Spacing), value_(spacing.size) {}

    void addTo(QBoxLayout *box) const;

private:
    enum class Kind { Widget, Layout, Space, Stretch, Margins, Spacing };
    Kind kind_;
    Item item_{nullptr};
    QLayout *layout_ = nullptr;
    int value_ = 0;
    QMargins margins_;
};

class Box {
public:
    QBoxLayout *layout() const { return layout_; }
    // Makes the box the widget's layout.
    QBoxLayout *attachTo(QWidget *widget) const
    {
        widget->setLayout(layout_);
        return layout_;
    }

protected:
    Box(QBoxLayout *layout, std::initializer_list<Element> elements) : layout_(layout)
    {
        for (const Element &e : elements)
            e.addTo(layout_);
    }

private:
    QBoxLayout *layout_;
};

class Column : public Box {
public:
    Column(std::initializer_list<Element> elements) : Box(new QVBoxLayout, elements) {}
    QVBoxLayout *attachTo(QWidget *widget) const { return static_cast<QVBoxLayout *>(Box::attachTo(widget)); }
};

class Row : public Box {
public:
    Row(std::initializer_list<Element> elements) : Box(new QHBoxLayout, elements) {}
    QHBoxLayout *attachTo(QWidget *widget) const { return static_cast<QHBoxLayout *>(Box::attachTo(widget)); }
};

// Adds more elements to a box made before (what follows a part that is there only sometimes).
inline void append(QBoxLayout *box, std::initializer_list<Element> elements)
{
    for (const Element &e : elements)
        e.addTo(box);
}

inline Grow::Grow(const Box &box, int factor) : layout(box.layout()), factor(factor) {}

inline Element::Element(const Box &box) : kind_(Kind::Layout), layout_(box.layout()) {}

inline void Element::addTo(QBoxLayout *box) const
{
    switch (kind_) {
    case Kind::Widget:
        box->addWidget(item_.widget, item_.stretch, item_.alignment);
        break;
    case Kind::Layout:
        box->addLayout(layout_, value_);
        break;
    case Kind::Space:
        box->addSpacing(value_);
        break;
    case Kind::Stretch:
        box->addStretch(value_);
        break;
    case Kind::Margins:
        box->setContentsMargins(margins_);
        break;
    case Kind::Spacing:
        box->setSpacing(value_);
        break;
    }
}

} // namespace vorlo::layout
