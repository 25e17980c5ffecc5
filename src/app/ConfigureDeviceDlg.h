#pragma once
// ConfigureDeviceDlg: the four MIDI ports, the module's SysEx device id and
// the three time settings. The caller fills the fields, runs the dialog and
// reads them back after OK; the dialog touches neither settings nor ports.
//
// The ports are asked of the MIDI system in the background (a JACK server
// that is stopped or swamped may take long to answer, or never): the dialog
// answers meanwhile, its input and output lists say that the ports are being
// looked for, then, after the backend's AnswerLimit, that the MIDI system
// does not answer, until the listing comes. Cancel closes it at any time.

#include "ui/framework/BasicDialog.h"

#include <QTimer>

#include <memory>

namespace Ui {
class ConfigureDeviceDlg;
}
class EditCtrl;
class ListBoxCtrl;
struct PortListing;

class ConfigureDeviceDlg : public ModalDialog {
    Q_OBJECT
public:
    ConfigureDeviceDlg(const QString& title, QWidget* parentWnd);
    ~ConfigureDeviceDlg() override;

    int m_inputPort = 0;
    int m_outputPort = 0;
    int m_deviceId = 0;
    int m_bPort = 0;
    int m_controllerPort = 0;
    int m_longTimeout = 0;
    int m_writeDelay = 0;
    int m_sysExDelay = 0;

    /// The device id as typed: "0x" starts a hexadecimal number, a leading 0
    /// an octal one, anything else is decimal; the number ends at the first
    /// character that does not fit, and text without digits reads as 0.
    /// False when the number does not fit in an int.
    static bool ParseAutomaticBase(const QString& text, int* value);
    /// A time as typed: decimal digits only (leading zeros are just zeros);
    /// the number ends at the first other character. False when it does not
    /// fit in an int.
    static bool ParseDecimal(const QString& text, int* value);

    /// The dialog's items, for the caller's tests.
    ListBoxCtrl* InputList() const;
    ListBoxCtrl* OutputList() const;
    ListBoxCtrl* BPortList() const;
    ListBoxCtrl* ControllerList() const;
    EditCtrl* DeviceIdEdit() const;
    EditCtrl* TimeEdit(int index) const;  ///< 0 LongTimeout, 1 WriteDelay, 2 SysExDelay

protected:
    void showEvent(QShowEvent* event) override;
    void OnOK() override;

private:
    // Where a listing goes once it is done: the dialog while it lives.
    struct Inbox;

    void Start();
    void AskForPorts();
    void ShowPorts(const PortListing& listing);
    void ShowNoAnswer();

    std::unique_ptr<Ui::ConfigureDeviceDlg> m_ui;
    bool m_started = false;
    std::shared_ptr<Inbox> m_inbox;
    QTimer m_noAnswer;           // a listing that takes longer: the MIDI system does not answer
    QString m_backendName;       // of the backend asked
    bool m_awaitingPorts = false; // the listing has not come yet
};
