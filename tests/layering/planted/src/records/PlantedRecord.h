#pragma once

// A record that reaches up into the scheduler: the include check must refuse it.
#include "records/Date.h"
#include "scheduling/AlertScheduler.h"
