// The decoded unit-bus message: a fixed header and one payload member per message layout.
// Every record has the same size and is copied whole through the queues of the frame
// channel; the member in use follows from the message id, the state mode and the version.
#pragma once

#include "radio/serial/CommandRecords.h"
#include "radio/serial/ConfigRecords.h"
#include "radio/serial/Types.h"

// Wire layouts of the basic members (little-endian, pads 0):
//   id, number           0 value; 1 pad
//   select_channel       0 select_interface; 1 select_channel
//   gateway_config       0 id; 1-2 major; 3-4 minor; 5 channels_count; 6-13 boot, sub-system
//   remote_keep_alive    0 state; 1 mode; 2 id; 3 pad
//   ahw_state            0-1 load; 2, 3 voltages; 4 power bits; 5 interface bits;
//                        6-7 lose_sound bits; 8-9 fault_sound bits
//   dhw_state            0 power bits; 1 codec bits; 2 line bits; 3 pad
//   digital_set_info     0-1 request_code; 2 size S; 3.. S data bytes; pad
struct s_id {
    u8 id;
};

struct s_number {
    u8 number;
};

struct s_channel {
    u8 channel;
};

struct s_select_channel {
    u8 channel;
    u8 select_interface;
    u8 select_channel;
};

struct s_gateway_config {
    u8 id;
    u8 channels_count;
    u16 major_version;
    u16 minor_version;
    u16 major_boot_version;
    u16 minor_boot_version;
    u16 major_sub_system_version;
    u16 minor_sub_system_version;
};

struct s_remote_keep_alive {
    u8 state;
    u8 mode;
    u8 id;
};

enum { AHW_SOUND_SIGNALS = 13 };

struct s_analog_hw_state {
    u16 processor_load;
    u8 voltage_primary_power;
    u8 voltage_secondary_power;
    u8 fault_power[2];
    u8 fault_interface[4];
    u8 lose_sound[AHW_SOUND_SIGNALS];
    u8 fault_sound[AHW_SOUND_SIGNALS];
};

struct s_digital_hw_state {
    u8 fault_power[2];
    u8 fault_codec[3];
    u8 fault_line[3];
};

struct s_echo_power {
    float power;
};

struct s_digital_set_info {
    u16 request_code;
    s_echo_power echo_power;
};

enum { P1_PAYLOAD_MAX = 1400 };

struct s_p1_packet {
    s32 payload_size;
    u8 payload[P1_PAYLOAD_MAX];
};

struct s_data_cmd {
    s32 cmdStatus;
    u16 msgID;
    u32 msgSeqNum;
    u32 msgLength;
    u8 stateMaster;
    u8 stateProtocol;
    u8 stateMode;
    u8 srcAddr;
    u8 srcChannel;
    u8 dstAddr;
    u8 dstChannel;
    // p1 comes first and is the largest, so `s_data_cmd record{}` clears the whole payload.
    union {
        s_p1_packet p1;
        s_id id;
        s_number number;
        s_channel channel;
        s_select_channel select_channel;
        s_gateway_config gateway_config;
        s_remote_keep_alive remote_keep_alive;
        s_analog_hw_state ahw_state;
        s_digital_hw_state dhw_state;
        s_digital_set_info digital_set_info;
        s_ra_config ra_config;
        s_ga_config ga_config;
        s_ra_v2_config ra_v2_config;
        s_ga_v2_config ga_v2_config;
        s_rd_config rd_config;
        s_gd_config gd_config;
        s_dcon_dig_config dcon_dig_config;
        s_rd_v2_config rd_v2_config;
        s_gd_v2_config gd_v2_config;
        s_v2_keep_alive v2_keep_alive;
        s_ra_keep_alive ra_keep_alive;
        s_id_keep_alive ra_v2_keep_alive;
        s_id_keep_alive ga_keep_alive;
        s_rd_keep_alive rd_keep_alive;
        s_id_keep_alive rd_v2_keep_alive;
        s_id_keep_alive gd_keep_alive;
        s_id_keep_alive dcon_dig_keep_alive;
        s_tst_keep_alive tst_keep_alive;
        s_radio_command radio_command;
        s_rs485_payload rs485_cmd;
        s_rs485_payload ra_rs485_status;
        s_rd_bss rd_bss;
        s_ggs_command ggs_command;
        s_ggs_state ggs_state;
        s_gd_state gd_state;
        s_dcon_command dcon_command;
        s_dcon_state dcon_state;
        s_dcon_command dcon_dig_command;
        s_dcon_dig_state dcon_dig_state;
        s_rad_command rad_command;
        s_rad_state rad_state;
        s_rad_dig_command rad_dig_command;
        s_rad_dig_state rad_dig_state;
        s_rad_analog_command rad_analog_command;
        s_rad_analog_state rad_analog_state;
        s_debug debug;
        s_test_config test_config;
        s_set_debug set_debug;
        s_show_debug show_debug;
        s_get_info get_info;
        s_service_command service_command;
    };
};
