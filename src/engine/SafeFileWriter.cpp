#include "engine/SafeFileWriter.h"
