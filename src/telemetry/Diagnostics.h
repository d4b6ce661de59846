#pragma once

// Everything the layers above use of telemetry: the test guard, the facade, usage events and the diagnostic
// logger.
#include "telemetry/DiagnosticLogger.h"
#include "telemetry/UsageEvents.h"
#include "telemetry/VotTelemetry.h"
