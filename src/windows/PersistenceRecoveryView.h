#pragma once

#include "windows/PersistenceRecoveryController.h"

#include <QPointer>
#include <QWidget>

class QLabel;
#include <QMessageBox>
class QVBoxLayout;

namespace quorvane {

// The stored-data recovery page, shown in place of every settings page while any store cannot be
// read: it explains the pause, shows one card per unreadable store and resets a store only after
// the user confirms.
class PersistenceRecoveryView : public QWidget {
    Q_OBJECT
public:
    explicit PersistenceRecoveryView(SettingsWindowModel& model, QWidget* parent = nullptr);

    PersistenceRecoveryController& controller() { return m_controller; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void redraw();
    void askToReset(PersistenceComponent component);

    PersistenceRecoveryController m_controller;
    QLabel* m_explanation = nullptr;
    QVBoxLayout* m_cards = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace quorvane
