#include "tarnsim/TarnSimRuntimeAPI.h"
