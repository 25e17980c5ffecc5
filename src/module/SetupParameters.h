#pragma once
// SetupParameters: the setup edit buffer as the parameter protocol uses it.
// The object that owns the buffer (dump/SetupBuffer.h) registers it with the
// connection; without one, MULTIMODE_PRESET cannot be asked and changes are
// not stored.

class ParamRecord;

class SetupParameters {
public:
    virtual ~SetupParameters() = default;
    /// Puts the value (and SIMM id) of record's parameter on channel into
    /// record; false, record unchanged, when the buffer cannot tell.
    virtual bool GetParameter(int channel, ParamRecord* record) = 0;
    /// Called for every distributed change, before the listeners hear of it.
    virtual void OnParameterChanged(ParamRecord* record) = 0;
};
