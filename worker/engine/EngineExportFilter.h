#pragma once

namespace tessiva {

// What a whole-archive export leaves out (auxiliary members, disk-image layout).
// Behaviour is filled in with the extraction.
struct EngineExportFilter {
    bool auxiliary = false;
    bool diskLayout = false;
};

}  // namespace tessiva
