#pragma once

#include "windows/ExclusionSettingsController.h"

#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace quorvane {

// The Exclusions page: every stored exclusion with a "Restore" button, or an empty-state
// placeholder. Drawn afresh from the store's records whenever the model announces a change.
class ExclusionSettings : public QWidget {
    Q_OBJECT
public:
    explicit ExclusionSettings(SettingsWindowModel& model, QWidget* parent = nullptr);

    ExclusionSettingsController& controller() { return m_controller; }
    // "No excluded meetings": the exclusions were read and there are none.
    bool showsPlaceholder() const;
    // That the exclusions wait for the preferences file another program holds locked.
    bool showsWaiting() const;

private:
    void redraw();

    ExclusionSettingsController m_controller;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_waiting = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_rowsParent = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace quorvane
