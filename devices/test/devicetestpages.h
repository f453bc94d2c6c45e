#pragma once

// Every page the step device test can show.
#include "devices/test/cameratestpages.h"
#include "devices/test/devicetestresultpages.h"
#include "devices/test/microphonetestpages.h"
#include "devices/test/speakertestpages.h"
