#pragma once
// Base of the main window's controllers: one per area of the window, each in
// its own file pair with the fields and methods only that area uses. A
// controller reaches the window's controls through the window and its shared
// fields through the state the window hands it.

class TfrmMain;
class TMainState;

class TMainController
{
public:
    virtual ~TMainController() = default;
    TMainController(const TMainController &) = delete;
    TMainController &operator=(const TMainController &) = delete;

protected:
    TMainController(TfrmMain &AMain, TMainState &AState) : Main(AMain), S(AState) {}

    TfrmMain &Main;
    TMainState &S;
};
