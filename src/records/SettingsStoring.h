#pragma once

#include "records/NotifierSettings.h"
#include "records/PersistenceReadState.h"
#include "records/WritesBehind.h"

namespace quorvane {

// The user's settings as the scheduler sees them. Changes throw PersistenceStoreError.
class SettingsStoring : public WritesBehind {
public:
    virtual NotifierSettings settings() const = 0;
    virtual PersistenceReadState readState() const = 0;
    // When the stored value could not be read only because the preferences were busy, reads it
    // again; readState() then says what was found. Does nothing otherwise.
    virtual void readAgainIfBusy() = 0;
    // The user's change: refused, with nothing changed, when the file cannot take it.
    virtual void save(const NotifierSettings& settings) = 0;
    // A change the program makes to follow the calendars: taken into memory at once, and written
    // behind when the file cannot take it just now.
    virtual void saveBehind(const NotifierSettings& settings) = 0;
    virtual void resetToDefaults() = 0;
    virtual void recoverUnreadableData() = 0;
};

} // namespace quorvane
