#pragma once

namespace halvern {

// Installs the ledger of quick-preview files behind the workspace model's
// hooks: the files its materialize step shows, claims and hides, and the
// clean-up of a closed window. The application calls it once at start-up.
void installPreviewFiles();

}  // namespace halvern
