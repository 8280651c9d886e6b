/*
 * Reads the box's switch from the stored defaults and passes a change to the shared ReferenceBox
 * on the main thread, directly when already there and through onMainThread otherwise.
 */
#include "filebox/FileBoxActivation.h"

#include "filebox/ReferenceBox.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "platform/MainThread.h"

namespace halvern {

const QString FileBoxActivation::key = HalvernModules::boxKey;

bool FileBoxActivation::enabled() const { return Defaults::standard().settingBool(key); }

void FileBoxActivation::setEnabled(bool on) const {
    if (isMainThread()) {
        ReferenceBox::shared().setEnabled(on);
        return;
    }
    onMainThread([on] { ReferenceBox::shared().setEnabled(on); });
}

}  // namespace halvern
