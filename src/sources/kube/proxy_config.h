// The user's proxy setting for Kubernetes clients is the settings record itself.
#pragma once

#include "model/config.h"
