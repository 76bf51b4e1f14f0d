#pragma once

class QHBoxLayout;

namespace quorvane {

// A settings page that ends in a bar of buttons along its bottom edge. The settings window puts
// the buttons of its own bottom bar there too, so that the window shows one bar, not two stacked.
class BottomBarHosting {
public:
    virtual ~BottomBarHosting() = default;
    // The bar's row; buttons added at its end stand at the window's trailing edge.
    virtual QHBoxLayout* bottomBar() const = 0;

protected:
    BottomBarHosting() = default;
    BottomBarHosting(const BottomBarHosting&) = default;
    BottomBarHosting& operator=(const BottomBarHosting&) = default;
};

} // namespace quorvane
