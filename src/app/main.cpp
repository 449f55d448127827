// The program entry: the application object and one main window.
#include <wx/app.h>
#include <wx/image.h>

#include "shell/main_frame.h"

class LumaroApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        auto* frame = new lumaro::MainFrame();
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(LumaroApp);
