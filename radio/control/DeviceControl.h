// Radio device controls: the objects through which a channel drives the radio station attached
// to it. An owner opens one, calls Process with the clock, carries the bytes of Read to the
// station's control line and those of the line to Write, and closes it at the end.
#pragma once

#include "core/Time.h"
#include "radio/control/Pelka19RadioControl.h"

#include <memory>
#include <string>
#include <vector>

class IDeviceControl {
public:
    enum RadioTypeType : int { RadioTypeNone = 0, RadioTypePelka19 = 1 };
    enum SquelshType : int { SquelshNoConfig = -1, SquelshOff = 0, SquelshOn = 1 };
    using TypeEmissionType = int; // -1: not set
    // Every value is 4 bytes: a float in MHz or a signed 32-bit number.
    enum DeviceControlParamIDType : int {
        ParamFreq = 1,
        ParamTypeEmission = 2,
        ParamSquelsh = 3,
        ParamFreqMin = 4,
        ParamFreqMax = 5,
        ParamFreqStep = 6,
        ParamRadioAddr = 9,
        ParamTimeoutWaitResponse = 10,
        ParamTimeoutSendRequest = 11,
    };

    virtual ~IDeviceControl() = default;

    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // Bytes for the station's line: their number, 0 for none, or a negative status.
    virtual int Read(void* bytes, int size) = 0;
    virtual int Read(std::vector<unsigned char>& bytes) = 0;
    // Bytes received from the station's line.
    virtual int Write(void* bytes, int size) = 0;
    virtual int Write(const std::vector<unsigned char>& bytes) = 0;
    virtual void Process(const Mux::timeval& now) = 0;
    virtual int ShowFd(int fd) = 0;
    virtual int Show(void* text, int size) = 0;
    virtual int Show(std::vector<unsigned char>& text) = 0;
    virtual bool isConnected() = 0;
    virtual bool hasProtocolErorr() = 0;
    virtual bool hasHardwareErorr() = 0;
    virtual void SetFreq(float mhz) = 0;
    virtual float GetFreq() = 0;
    virtual void SetSQL(SquelshType squelsh) = 0;
    virtual SquelshType GetSQL() = 0;
    virtual void SetTypeEmission(TypeEmissionType type) = 0;
    virtual TypeEmissionType GetTypeEmission() = 0;
    // False for a null value, a size other than 4 or an id the object does not take or give.
    virtual bool SetParam(DeviceControlParamIDType id, void* value, int size) = 0;
    virtual bool GetParam(DeviceControlParamIDType id, void* value, int size) = 0;
    virtual const std::string& GetName() const = 0;
    virtual const RadioTypeType& GetType() const = 0;
};

// Stored values only: what is set is reported back after the next Process.
class BaseDeviceControl : public IDeviceControl {
public:
    BaseDeviceControl() : BaseDeviceControl("Base", RadioTypeNone) {}

    bool Open() override { return true; }
    bool Close() override { return true; }
    int Read(void*, int) override { return 0; }
    int Read(std::vector<unsigned char>&) override { return 0; }
    int Write(void*, int size) override { return size; }
    int Write(const std::vector<unsigned char>& bytes) override {
        return static_cast<int>(bytes.size());
    }
    void Process(const Mux::timeval& now) override;
    int ShowFd(int) override { return 0; }
    int Show(void*, int) override { return 0; }
    int Show(std::vector<unsigned char>&) override { return 0; }
    bool isConnected() override { return false; }
    bool hasProtocolErorr() override { return false; }
    bool hasHardwareErorr() override { return false; }
    void SetFreq(float mhz) override { req_freq = mhz; }
    float GetFreq() override { return cur_freq; }
    void SetSQL(SquelshType squelsh) override { req_squelsh = squelsh; }
    SquelshType GetSQL() override { return cur_squelsh; }
    void SetTypeEmission(TypeEmissionType type) override { req_type_emission = type; }
    TypeEmissionType GetTypeEmission() override { return cur_type_emission; }
    bool SetParam(DeviceControlParamIDType id, void* value, int size) override;
    bool GetParam(DeviceControlParamIDType id, void* value, int size) override;
    const std::string& GetName() const override { return name; }
    const RadioTypeType& GetType() const override { return type; }

protected:
    BaseDeviceControl(const char* name, RadioTypeType type) : name(name), type(type) {}
    // Every base field to its value before any station answered.
    void reset(float min, float max, float step);

    float freq_min = 0;
    float freq_max = 0;
    float freq_step = 0;
    int radio_addr = 0;
    int to_wait_response = 0; // ms
    int to_send_request = 0;  // ms
    float req_freq = 0;
    SquelshType req_squelsh = SquelshNoConfig;
    TypeEmissionType req_type_emission = -1;
    float cur_freq = 0;
    SquelshType cur_squelsh = SquelshNoConfig;
    TypeEmissionType cur_type_emission = -1;
    std::string name;
    RadioTypeType type;
};

// A channel without a controllable station: an always-connected simulated one.
class NoneDeviceControl : public BaseDeviceControl {
public:
    NoneDeviceControl() : BaseDeviceControl("None", RadioTypeNone) {}

    bool Open() override;
    bool Close() override { return true; }
    bool isConnected() override { return true; }
};

// A p19 station, through the radio-control engine.
class Pelka19DeviceControl : public BaseDeviceControl {
public:
    Pelka19DeviceControl();
    ~Pelka19DeviceControl() override;
    Pelka19DeviceControl(const Pelka19DeviceControl&) = delete;
    Pelka19DeviceControl& operator=(const Pelka19DeviceControl&) = delete;

    bool Open() override;
    bool Close() override;
    int Read(void* bytes, int size) override;
    int Read(std::vector<unsigned char>& bytes) override;
    int Write(void* bytes, int size) override;
    int Write(const std::vector<unsigned char>& bytes) override;
    void Process(const Mux::timeval& now) override;
    int ShowFd(int fd) override;
    int Show(void* text, int size) override;
    int Show(std::vector<unsigned char>& text) override;
    bool isConnected() override;
    bool hasProtocolErorr() override;
    bool hasHardwareErorr() override;
    void SetFreq(float mhz) override;
    float GetFreq() override;
    void SetSQL(SquelshType squelsh) override;
    SquelshType GetSQL() override;
    void SetTypeEmission(TypeEmissionType type) override;
    TypeEmissionType GetTypeEmission() override;
    bool SetParam(DeviceControlParamIDType id, void* value, int size) override;
    bool GetParam(DeviceControlParamIDType id, void* value, int size) override;

private:
    p19::s_pelka19_radio_control engine{};
};

class DeviceControlFactory {
public:
    // Null for an unknown type.
    static std::unique_ptr<IDeviceControl> createDeviceControl(IDeviceControl::RadioTypeType type);
};
