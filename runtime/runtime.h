// The run-time services as the program flow and main see them: the state
// and every service's header, gathered for their callers. Nothing inside
// runtime/ includes this header.
#pragma once

#include "runtime/channels.h"
#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/runtimeState.h"
#include "runtime/screenWriter.h"
#include "runtime/lifecycle.h"
#include "runtime/runtimeState.h"
