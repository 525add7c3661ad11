// Everything an end-to-end test needs: #include "support/e2e.h".
#pragma once

#include "sim_protocol.h"
#include "support/dist.h"
#include "support/drive_sim.h"
#include "support/process.h"
#include "support/pty_pair.h"
#include "support/raw_serial.h"
#include "support/temp_dir.h"
