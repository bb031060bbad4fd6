// Linux: a sync or rename that returned is the kernel's to keep.
#include "device/core/durable.h"

namespace device::fs::detail {

void made_durable(int) {}

}  // namespace device::fs::detail
