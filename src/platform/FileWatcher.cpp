#include "platform/FileWatcher.h"
