/*
 * Implements the radio controls behind one interface: a simulated one that keeps values in its own
 * fields, and one that passes calls to the p19 engine. Numbered parameters go through the base
 * class's SetParam and GetParam, which check them and then call the virtual setters and getters,
 * so a derived class changes where values go without repeating the switch. The p19 class keeps the
 * base fields and the engine record in step by copying them after a set and before a get. The
 * factory picks the class by radio type.
 */
#include "radio/control/DeviceControl.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int param_size = 4;
// The address and timeout ids, 9 to 11, lie between the two limits: they can be set but not read
// back.
constexpr int last_set_param = 11;
constexpr int last_get_param = 8;

// The p19 station's defaults.
constexpr int p19_radio_addr = 1;
// Milliseconds: 5 seconds here and 30 seconds for the next.
constexpr int p19_wait_response = 5000;
constexpr int p19_send_request = 30000;
constexpr float p19_freq_min = 100.0f;
constexpr float p19_freq_max = 500.0f;
// In MHz, so a step is about 8.33 kHz.
constexpr float p19_freq_step = 0.008333f;

// Copies bytes because the caller's pointer may be unaligned or point to plain bytes, where
// reading through a cast pointer would be undefined.
template <typename T>
T load(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

template <typename T>
void store(void* value, T v) {
    std::memcpy(value, &v, sizeof v);
}

} // namespace

// Until this runs the getters return the old values, as from a station that needs time to answer.
void BaseDeviceControl::Process(const Mux::timeval&) {
    cur_freq = req_freq;
    cur_squelsh = req_squelsh;
    cur_type_emission = req_type_emission;
}

void BaseDeviceControl::reset(float min, float max, float step) {
    freq_min = min;
    freq_max = max;
    freq_step = step;
    req_freq = cur_freq = 0;
    req_squelsh = cur_squelsh = SquelshNoConfig;
    req_type_emission = cur_type_emission = -1;
}

// The frequency limits and step have ids inside the range but no case, so setting them returns
// false. The size check comes before any load, which reads 4 bytes whatever the caller holds.
bool BaseDeviceControl::SetParam(DeviceControlParamIDType id, void* value, int size) {
    if (value == nullptr || id < 0 || id > last_set_param || size != param_size)
        return false;
    switch (id) {
    case ParamFreq:
        // A virtual call: in the p19 class it reaches the engine as well as the stored request.
        SetFreq(load<float>(value));
        return true;
    case ParamTypeEmission:
        SetTypeEmission(load<std::int32_t>(value));
        return true;
    case ParamSquelsh:
        SetSQL(static_cast<SquelshType>(load<std::int32_t>(value)));
        return true;
    case ParamRadioAddr:
        radio_addr = load<std::int32_t>(value);
        return true;
    case ParamTimeoutWaitResponse:
        to_wait_response = load<std::int32_t>(value);
        return true;
    case ParamTimeoutSendRequest:
        to_send_request = load<std::int32_t>(value);
        return true;
    default:
        return false;
    }
}

// On false the caller's memory is left untouched.
bool BaseDeviceControl::GetParam(DeviceControlParamIDType id, void* value, int size) {
    if (value == nullptr || id < 0 || id > last_get_param || size != param_size)
        return false;
    switch (id) {
    case ParamFreq:
        store(value, GetFreq());
        return true;
    case ParamTypeEmission:
        // The explicit type fixes the stored width at the 4 bytes that were checked, also for the
        // enum below.
        store<std::int32_t>(value, GetTypeEmission());
        return true;
    case ParamSquelsh:
        store<std::int32_t>(value, GetSQL());
        return true;
    case ParamFreqMin:
        store(value, freq_min);
        return true;
    case ParamFreqMax:
        store(value, freq_max);
        return true;
    case ParamFreqStep:
        store(value, freq_step);
        return true;
    default:
        return false;
    }
}

bool NoneDeviceControl::Open() {
    // Starts at 0 MHz, so the current frequency of 0 set by reset() lies within the range.
    reset(0.0f, 500.0f, 0.0001f);
    return true;
}

// The engine record starts zeroed but for the station's default address, so an Open before
// any SetParam reaches the usual station.
Pelka19DeviceControl::Pelka19DeviceControl() : BaseDeviceControl("Pelka19", RadioTypePelka19) {
    engine.radio_addr = p19_radio_addr;
}

// Runs whether or not Open or Close was called, so the engine's close has to accept a record in
// either state.
Pelka19DeviceControl::~Pelka19DeviceControl() {
    p19::pelka19_radio_control_close(&engine);
}

bool Pelka19DeviceControl::Open() {
    // These defaults go to the base fields; the next SetParam copies all six settings to the
    // engine record, whichever one it changes.
    radio_addr = p19_radio_addr;
    to_wait_response = p19_wait_response;
    to_send_request = p19_send_request;
    reset(p19_freq_min, p19_freq_max, p19_freq_step);
    p19::pelka19_radio_control_open(&engine);
    return true;
}

bool Pelka19DeviceControl::Close() {
    p19::pelka19_radio_control_close(&engine);
    return true;
}

int Pelka19DeviceControl::Read(void* bytes, int size) {
    return p19::pelka19_radio_control_read(&engine, bytes, size);
}

// The vector's size is the room offered, so an empty one offers none.
int Pelka19DeviceControl::Read(std::vector<unsigned char>& bytes) {
    const int n =
        p19::pelka19_radio_control_read(&engine, bytes.data(), static_cast<int>(bytes.size()));
    // Shrinks the vector to the bytes read. A caller that reuses it has to enlarge it again, or
    // the next read gets just this much room. With 0 or a negative status the size stays.
    if (n > 0)
        bytes.resize(n);
    return n;
}

int Pelka19DeviceControl::Write(void* bytes, int size) {
    return p19::pelka19_radio_control_write(&engine, bytes, size);
}

int Pelka19DeviceControl::Write(const std::vector<unsigned char>& bytes) {
    return p19::pelka19_radio_control_write(&engine, bytes.data(), static_cast<int>(bytes.size()));
}

// Does not call the base version: requested values must not become current until the engine
// reports them.
void Pelka19DeviceControl::Process(const Mux::timeval& now) {
    p19::pelka19_radio_control_process(&engine, now);
}

int Pelka19DeviceControl::ShowFd(int fd) {
    return p19::pelka19_radio_control_showfd(&engine, fd);
}

int Pelka19DeviceControl::Show(void* text, int size) {
    return p19::pelka19_radio_control_show(&engine, static_cast<char*>(text), size);
}

// Unlike Read, leaves the vector's size alone, so the text's length has to come from the result.
int Pelka19DeviceControl::Show(std::vector<unsigned char>& text) {
    return p19::pelka19_radio_control_show(&engine, reinterpret_cast<char*>(text.data()),
                                           static_cast<int>(text.size()));
}

bool Pelka19DeviceControl::isConnected() {
    return p19::pelka19_radio_control_isconnected(&engine) != 0;
}

bool Pelka19DeviceControl::hasProtocolErorr() {
    return p19::pelka19_radio_control_protocol_error(&engine) != 0;
}

bool Pelka19DeviceControl::hasHardwareErorr() {
    return p19::pelka19_radio_control_hardware_error(&engine) != 0;
}

void Pelka19DeviceControl::SetFreq(float mhz) {
    req_freq = mhz;
    p19::pelka19_radio_control_set_freq(&engine, mhz);
}

// Asks the engine on each call; cur_freq just keeps the last answer.
float Pelka19DeviceControl::GetFreq() {
    cur_freq = p19::pelka19_radio_control_get_freq(&engine);
    return cur_freq;
}

void Pelka19DeviceControl::SetSQL(SquelshType squelsh) {
    req_squelsh = squelsh;
    p19::pelka19_radio_control_set_sql(&engine, squelsh);
}

IDeviceControl::SquelshType Pelka19DeviceControl::GetSQL() {
    cur_squelsh = static_cast<SquelshType>(p19::pelka19_radio_control_get_sql(&engine));
    return cur_squelsh;
}

void Pelka19DeviceControl::SetTypeEmission(TypeEmissionType type) {
    req_type_emission = type;
    p19::pelka19_radio_control_set_type_emission(&engine, type);
}

IDeviceControl::TypeEmissionType Pelka19DeviceControl::GetTypeEmission() {
    cur_type_emission = p19::pelka19_radio_control_get_type_emission(&engine);
    return cur_type_emission;
}

bool Pelka19DeviceControl::SetParam(DeviceControlParamIDType id, void* value, int size) {
    // The base class stores the address and timeouts in its own fields, which the engine does not
    // see, hence the copies that follow.
    const bool taken = BaseDeviceControl::SetParam(id, value, size);
    engine.radio_addr = radio_addr;
    engine.to_wait_response = to_wait_response;
    engine.to_send_request = to_send_request;
    engine.freq_min = freq_min;
    engine.freq_max = freq_max;
    engine.freq_step = freq_step;
    return taken;
}

// Copies the other way first, so the base class answers with the engine's limits and step.
// Frequency, squelch and emission come through the virtual getters instead.
bool Pelka19DeviceControl::GetParam(DeviceControlParamIDType id, void* value, int size) {
    radio_addr = engine.radio_addr;
    to_wait_response = static_cast<int>(engine.to_wait_response);
    to_send_request = static_cast<int>(engine.to_send_request);
    freq_min = engine.freq_min;
    freq_max = engine.freq_max;
    freq_step = engine.freq_step;
    return BaseDeviceControl::GetParam(id, value, size);
}

// The object comes back unopened. A number outside the enum matches no case and falls through to
// null.
std::unique_ptr<IDeviceControl>
DeviceControlFactory::createDeviceControl(IDeviceControl::RadioTypeType type) {
    switch (type) {
    case IDeviceControl::RadioTypeNone:
        return std::make_unique<NoneDeviceControl>();
    case IDeviceControl::RadioTypePelka19:
        return std::make_unique<Pelka19DeviceControl>();
    }
    return nullptr;
}
