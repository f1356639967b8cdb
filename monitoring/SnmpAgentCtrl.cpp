/*
 * Queues single value updates for the SNMP agents and hands them, along with ready-made command
 * sets and trap receiver lists, to the agent links. A value update is looked up in the item table,
 * turned into a named set command, and appended to the pending batch of each agent type in the
 * row's mask. The first append arms a deferred call, which later sends the filled batches and
 * empties them. Command sets and trap receivers bypass the batches, so they can overtake values
 * queued earlier in the same pass. Links have to be created before binding, since binding walks
 * only the existing ones.
 */
#include "monitoring/SnmpAgentCtrl.h"

#include "core/IniFile.h"
#include "messages/mon/MON.h"
#include "monitoring/SnmpAgentInstance.h"

#include <algorithm>

SnmpAgentCtrl::SnmpAgentCtrl() {
    // Mask bits are the agent types: 2 "tavo", 4 "veskgw.vq".
    items = {
        {driverBuild, 6, "gatewayCommon", "driverBuild"},
        {softwareBuild, 6, "gatewayCommon", "softwareBuild"},
        {powerStatus, 6, "gatewayCommon", "powerStatus"},
        {controllerStatus, 6, "gatewayCommon", "controllerStatus"},
        {gatewayDip, 6, "gatewayCommon", "gatewayDip"},
        {gatewayConfigVersion, 6, "gatewayCommon", "gatewayConfigVersion"},
        {extBoardStatus, 2, "extBoardTable", "extBoardStatus"},
        {extBoardSoftVer, 2, "extBoardTable", "extBoardSoftVer"},
        {extBoardType, 2, "extBoardTable", "extBoardType"},
        {emPhonePanelSoftVer, 2, "emPhoneTable", "emPhonePanelSoftVer"},
        {emPhoneCtrlSoftVer, 2, "emPhoneTable", "emPhoneCtrlSoftVer"},
        {emPhoneFpgaSoftVer, 2, "emPhoneTable", "emPhoneFpgaSoftVer"},
        {emPhoneStatus, 2, "emPhoneTable", "emPhoneStatus"},
        {emPhonePowerStatus, 2, "emPhoneTable", "emPhonePowerStatus"},
        {emPhoneMode, 2, "emPhoneTable", "emPhoneMode"},
        {emPhoneHookStatus, 2, "emPhoneTable", "emPhoneHookStatus"},
        {emPhoneBaseStatus, 2, "emPhoneTable", "emPhoneBaseStatus"},
        {routerTermCnt, 6, "gatewayTermCounters", "routerTermCnt"},
        {controllerTermCnt, 6, "gatewayTermCounters", "controllerTermCnt"},
        {serverTermCnt, 6, "gatewayTermCounters", "serverTermCnt"},
        {extBoardTermCnt, 2, "extBoardTermCntTable", "extBoardTermCnt"},
        {e1Connected, 2, "e1Table", "e1Connected"},
        {e1StatusDsc, 2, "e1Table", "e1StatusDsc"},
        {e1SignalLoss, 2, "e1Table", "e1SignalLoss"},
        {e1FrameAlignLoss, 2, "e1Table", "e1FrameAlignLoss"},
        {e1NegSlipCount, 2, "e1Table", "e1NegSlipCount"},
        {e1PosSlipCount, 2, "e1Table", "e1PosSlipCount"},
        {sgBuildVersion, 4, "statusGeneral", "sgBuildVersion"},
        {sgFPGAVersion, 4, "statusGeneral", "sgFPGAVersion"},
        {sgBootVersion, 4, "statusGeneral", "sgBootVersion"},
        {sgBoardVersion, 4, "statusGeneral", "sgBoardVersion"},
        {ifDescr, 6, "ifTable", "ifDescr"},
        {ifAdminStatus, 6, "ifTable", "ifAdminStatus"},
        {ifOperStatus, 6, "ifTable", "ifOperStatus"},
    };
    // Null entries make the loops over the map test the pointer before using a batch.
    batches[0] = nullptr;
    batches[1] = nullptr;
    // The snmp-set choice is selected up front because both queueing and sending skip a batch
    // without it.
    for (int key : {4, 2}) {
        batches[key] = std::make_unique<MON::Command>();
        batches[key]->select_snmp_set().set_commands().clear();
    }
    sendCall.Bind(this, &SnmpAgentCtrl::OnDpcSend);
}

// Defined here, where the link and command types are complete; the header only forward-declares
// them, and unique_ptr needs the full type to delete.
SnmpAgentCtrl::~SnmpAgentCtrl() = default;

void SnmpAgentCtrl::CreateInstances(IniFile::Section& section) {
    for (IniFile::SubSection& occurrence : section) {
        links.push_back(std::make_unique<SnmpAgentInstance>());
        links.back()->Activate(occurrence);
    }
}

// The listener is not passed on by CreateInstances, so a link made after this call stays unbound
// until the next one.
void SnmpAgentCtrl::Bind(ISnmpAgentNotify* notify) {
    listener = notify;
    for (auto& link : links)
        link->Bind(notify);
}

void SnmpAgentCtrl::UnBind() {
    listener = nullptr;
    for (auto& link : links)
        link->UnBind();
}

// Queues one command per matching batch. A row with mask 6 matches keys 2 and 4, so its first
// update makes two commands, with uniq 1 in batch 2 and uniq 2 in batch 4; a row with mask 2 makes
// one.
void SnmpAgentCtrl::Send(MonitoringItemType type, int index, std::string& value) {
    auto item = std::find_if(items.begin(), items.end(),
                             [type](MonitoringItem const& row) { return row.type == type; });
    // A type without a table row is dropped silently.
    if (item == items.end())
        return;
    for (auto& [key, batch] : batches) {
        if ((key & item->mask) == 0 || !batch || !batch->snmp_set_isSelected())
            continue;
        MON::IniName id;
        id.set_section(item->section);
        id.set_name(item->name);
        id.set_index(index);
        MON::SnmpSetCommand command;
        // The counter is shared by the batches and unsigned, so it wraps to 0 instead of
        // overflowing.
        command.set_uniq(static_cast<int>(uniq++));
        command.set_value(value);
        command.set_id().select_name(id);
        batch->ref_snmp_set().set_commands().push_back(command);
        sendCall.Activate();
    }
}

void SnmpAgentCtrl::Send(MON::SnmpSetCommands const& commands) {
    if (commands.get_commands().empty())
        return;
    MON::Command command;
    command.select_snmp_set(commands);
    SendToAll(command);
}

void SnmpAgentCtrl::SendTrapsink(std::list<std::string> const& hosts) {
    if (hosts.empty())
        return;
    MON::Command command;
    auto& sinks = command.select_snmp_trapsink_set().set_trapsinks();
    for (std::string const& host : hosts) {
        MON::SnmpTrapsink sink;
        sink.set_host(host);
        sinks.push_back(sink);
    }
    SendToAll(command);
}

// A link that is not connected misses the batch: nothing is held back for it.
void SnmpAgentCtrl::OnDpcSend() {
    for (auto& [key, batch] : batches) {
        if (!batch || !batch->snmp_set_isSelected() || batch->get_snmp_set().get_commands().empty())
            continue;
        SendToAll(*batch);
        // Clearing empties the list but leaves snmp-set selected, so the batch can take new values
        // at once.
        batch->ref_snmp_set().set_commands().clear();
    }
    sendCall.Deactivate();
}

void SnmpAgentCtrl::SendToAll(MON::Command const& command) {
    for (auto& link : links)
        link->Command(command);
}
