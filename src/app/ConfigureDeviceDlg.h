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
class ThreadMailbox;
enum class PortRole;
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
    /// The names the ports were stored with (empty: the number alone names
    /// the port). When the MIDI system lists its ports, each named port is
    /// chosen by its name under the number it has now, and one not listed
    /// reads as -1. After OK, the names of the ports chosen (empty for none,
    /// or for a number no listing named).
    QString m_inputName;
    QString m_outputName;
    QString m_bPortName;
    QString m_controllerName;
    /// The number and the name of the port in a role.
    int& Port(PortRole role);
    QString& PortName(PortRole role);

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
    ListBoxCtrl* PortList(PortRole role) const;
    EditCtrl* DeviceIdEdit() const;
    EditCtrl* TimeEdit(int index) const;  ///< 0 LongTimeout, 1 WriteDelay, 2 SysExDelay

protected:
    void showEvent(QShowEvent* event) override;
    void OnOK() override;

private:
    void Start();
    void AskForPorts();
    // The MIDI system's listing: the named ports found by name, then shown.
    void TakeListing(const PortListing& listing);
    void ShowPorts(const PortListing& listing);
    void ShowNoAnswer();

    std::unique_ptr<Ui::ConfigureDeviceDlg> m_ui;
    bool m_started = false;
    std::shared_ptr<ThreadMailbox> m_mailbox; // where a listing goes once it is done
    QTimer m_noAnswer;           // a listing that takes longer: the MIDI system does not answer
    QString m_backendName;       // of the backend asked
    bool m_awaitingPorts = false; // the listing has not come yet
};
