#include "Dorvex/MethodHandlers.h"
#include "Dorvex/OpenRpcDocument.h"
#include "DorvexCore/Coercions.h"
#include "DorvexCore/DriverError.h"

namespace dorvex {

Json handlePing(Driver& driver, const DriverRequest&) {
    return Json{{"ok", true},
                {"platform", driver.platform.workspace.platformName()},
                {"timestamp", driver.nowMs()}};
}

Json handleCapabilities(Driver& driver, const DriverRequest&) {
    const DriverCapabilities& capabilities = driver.driverState.capabilities;
    return Json{{"protocolVersion", capabilities.protocolVersion},
                {"supportedActionTypes", capabilities.supportedActionTypes},
                {"supportsObservers", capabilities.supportsObservers},
                {"supportsScreenCapture", capabilities.supportsScreenCapture},
                {"supportsAppleEvents", capabilities.supportsAppleEvents},
                {"supportedInputModes", capabilities.supportedInputModes}};
}

// The OpenRPC document that describes this driver, as OpenRPC's service discovery asks.
Json handleDiscover(Driver&, const DriverRequest&) {
    return Json::parse(openRpcText());
}

Json handleCancel(Driver& driver, const DriverRequest& request) {
    std::optional<std::string> requestId = stringValue(field(request.params, "requestId"));
    if (!requestId) throw DriverError::invalidParams("requestId is required.");
    const bool cancelled =
        driver.shared.scripts->cancel(*requestId) || cancelWait(driver, *requestId);
    return Json{{"cancelled", cancelled}};
}

} // namespace dorvex
