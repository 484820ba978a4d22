#include "startup/Startup.h"

#include "config/ConfigForm.h"
#include "platform/Application.h"
#include "platform/InstanceLock.h"
#include "platform/System.h"
#include "resources/MainIcon.h"
#include "saver/SaverForm.h"

TSaverFRM* SaverFRM = nullptr;
TScrConfigFRM* ScrConfigFRM = nullptr;

bool ConfigurationModeRequested() {
    return ParamCount() > 0 && UpperCase(ParamStr(1)) == "/C";
}

int KelvaroMain() {
    const bool configuration = ConfigurationModeRequested();
    // A screen locker that shows the saver starts one copy for each of its windows, one per
    // monitor and one for its settings' preview, so a hosted saver runs beside other copies.
    const bool hosted = !configuration && Application->OpenLockerWindow();
    // Held until the program ends; the system lets go of it when the process dies.
    static InstanceLock instance;
    if (!hosted && !instance.TryAcquire()) {
        return 0;
    }
    // Every window of the program bears the module's icon.
    Application->SetIcon(MainIcon());
    if (configuration) {
        Application->SetTitle("Kelvaro");
        Application->CreateForm(ScrConfigFRM);
    } else {
        Application->CreateForm(SaverFRM);
    }
    Application->Run();
    return 0;
}
