#include "state/monitor_state.h"

namespace tessarin {

DateValue Today(Kernel& kernel) {
    SystemTime now;
    kernel.GetLocalTime(now);
    return DateValue{now.year, now.month, now.day};
}

TimeValue CurrentTime(Kernel& kernel) {
    SystemTime now;
    kernel.GetLocalTime(now);
    return TimeValue{now.hour, now.minute, now.second, now.milliseconds};
}

}  // namespace tessarin
