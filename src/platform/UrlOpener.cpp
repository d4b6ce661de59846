#include "platform/UrlOpener.h"
