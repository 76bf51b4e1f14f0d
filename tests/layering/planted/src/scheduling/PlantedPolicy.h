#pragma once

// Downward includes, which the include check accepts.
#include "calendar/CalendarRepository.h"
#include "records/Date.h"
