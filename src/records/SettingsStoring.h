#pragma once

#include "records/NotifierSettings.h"
#include "records/PersistenceReadState.h"

namespace quorvane {

// The user's settings as the scheduler sees them. Changes throw PersistenceStoreError.
class SettingsStoring {
public:
    virtual ~SettingsStoring() = default;

    virtual NotifierSettings settings() const = 0;
    virtual PersistenceReadState readState() const = 0;
    // When the stored value could not be read only because the preferences were busy, reads it
    // again; readState() then says what was found. Does nothing otherwise.
    virtual void readAgainIfBusy() = 0;
    virtual void save(const NotifierSettings& settings) = 0;
    virtual void resetToDefaults() = 0;
    virtual void recoverUnreadableData() = 0;
};

} // namespace quorvane
