#pragma once

// The exit statuses of tarnsim; python -m tarnsim uses the same.
enum ExitStatus {
    ExitCompleted = 0,
    ExitRunFailed = 1,
    ExitUsage = 2, // also a setting refused before the run
    ExitInterrupted = 130,
};
