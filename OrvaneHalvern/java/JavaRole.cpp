#include "java/JavaRole.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_set>

namespace halvern {

namespace {

// One event rule: the family ("" where the section fixes it), the method,
// the accepted argument lists (joined with ","), the required result ("" for
// any) and the caption.
struct EventRow {
    const char* family;
    const char* method;
    std::vector<std::string> args;
    const char* result;
    const char* caption;
};

// The tables exactly as the platform's side spells them (odd spellings such
// as "afterBuildQueryParemeter" and "preparePropertys" included).
const std::vector<JavaRole::Row> catalogTable = {
    {"动态表单插件", "form", "kd.bos.form.plugin.AbstractFormPlugin"},
    {"移动端表单插件", "form", "kd.bos.form.plugin.AbstractMobFormPlugin"},
    {"单据插件", "form", "kd.bos.bill.AbstractBillPlugIn"},
    {"移动端单据插件", "form", "kd.bos.bill.AbstractMobBillPlugIn"},
    {"基础资料插件", "form", "kd.bos.base.AbstractBasePlugIn"},
    {"基础资料插件", "form", "kd.bos.bill.AbstractBasePlugIn"},
    {"移动端基础资料插件", "form", "kd.bos.base.AbstractMobBasePlugIn"},
    {"标准单据列表插件", "list", "kd.bos.list.plugin.AbstractListPlugin"},
    {"左树右表列表插件", "tree", "kd.bos.list.plugin.AbstractTreeListPlugin"},
    {"树形基础资料列表插件", "tree", "kd.bos.list.plugin.StandardTreeListPlugin"},
    {"移动端列表插件", "list", "kd.bos.list.plugin.AbstractMobListPlugin"},
    {"单据操作插件", "operation", "kd.bos.entity.plugin.AbstractOperationServicePlugIn"},
    {"单据转换插件", "convert", "kd.bos.entity.botp.plugin.AbstractConvertPlugIn"},
    {"单据转换插件", "convert", "kd.bos.entity.botp.plugin.IConvertPlugIn"},
    {"单据反写插件", "writeback", "kd.bos.entity.botp.plugin.AbstractWriteBackPlugIn"},
    {"旧版打印插件", "oldPrint", "kd.bos.entity.plugin.AbstractPrintServicePlugin"},
    {"旧版打印插件", "oldPrint", "kd.bos.entity.plugin.IPrintServicePlugin"},
    {"新打印插件", "print", "kd.bos.print.core.plugin.AbstractPrintPlugin"},
    {"高级打印插件", "print", "kd.bos.print.core.plugin.AbstractPrintSeniorPlugin"},
    {"报表取数插件", "data", "kd.bos.entity.report.AbstractReportListDataPlugin"},
    {"报表树构造插件", "data", "kd.bos.entity.report.AbstractReportTreeDataPlugin"},
    {"报表查询扩展插件", "data", "kd.bos.entity.report.IReportQueryExtPlugin"},
    {"报表界面插件", "report", "kd.bos.report.plugin.AbstractReportFormPlugin"},
    {"报表界面插件", "report", "kd.bos.report.plugin.IReportFormPlugin"},
    {"工作流插件", "flow", "kd.bos.workflow.engine.extitf.IWorkflowPlugin"},
    {"工作流任务插件", "workflowTask", "kd.bos.workflow.engine.extitf.ITaskPlugin"},
    {"流程模型插件", "flowModel", "kd.bos.workflow.engine.extitf.IWorkflowModelPlugin"},
    {"引入引出插件", "import", "kd.bos.form.plugin.impt.BatchImportPlugin"},
    {"开放 API 插件", "api", "kd.bos.bill.AbstractBillWebApiPlugin"},
    {"开放 API 插件", "api", "kd.bos.bill.IBillWebApiPlugin"},
    {"后台调度任务", "job", "kd.bos.schedule.executor.AbstractTask"},
    {"后台调度任务", "job", "kd.bos.schedule.api.Task"},
    {"列表插件", "list", "kd.bos.list.plugin.IListPlugin"},
    {"标准单据列表插件", "list", "kd.bos.list.plugin.IPCListPlugin"},
    {"左树右表列表插件", "tree", "kd.bos.list.plugin.ITreeListPlugin"},
    {"移动端列表插件", "list", "kd.bos.list.plugin.IMobListPlugin"},
    {"动态表单插件", "form", "kd.bos.form.plugin.IFormPlugin"},
    {"移动端表单插件", "form", "kd.bos.form.plugin.IMobFormPlugin"},
    {"水印插件", "watermark", "kd.bos.form.plugin.IWaterMarkPlugin"},
    {"单据操作插件", "operation", "kd.bos.entity.plugin.IOperationServicePlugIn"},
    {"新打印插件", "print", "kd.bos.print.core.plugin.IPrintPlugin"},
    {"移动端 F7 列表插件", "list", "kd.bos.form.plugin.list.AbstractMobF7Plugin"},
    {"升级插件", "upgrade", "kd.bos.form.upgrade.AbstractUpgradePlugin"},
    {"自定义函数配置插件", "function", "kd.bos.form.func.AbstractFuncParamPlugIn"},
    {"函数参数编辑插件", "formula", "kd.bos.formula.platform.api.funcpara.IFuncParamInputFormPlugin"},
    {"基础资料管控插件", "control", "kd.bos.servicehelper.basedata.IBaseDataCtrlPlugin"},
    {"字段默认值配置插件", "default", "kd.bos.metadata.entity.fielddefvalue.AbstractDefValueParamPlugIn"},
    {"操作参数配置插件", "parameter", "kd.bos.metadata.entity.operation.AbstractOpParameterPlugin"},
    {"校验器参数配置插件", "validation", "kd.bos.metadata.entity.validation.AbstractValidationParamPlugin"},
};
const std::vector<std::pair<std::string, std::string>> springTable = {
    {"org.springframework.web.bind.annotation.RestController", "RestController"},
    {"org.springframework.stereotype.Controller", "Controller"},
    {"org.springframework.stereotype.Service", "Service"},
    {"org.springframework.stereotype.Repository", "Repository"},
    {"org.springframework.context.annotation.Configuration", "Configuration"},
    {"org.springframework.boot.autoconfigure.SpringBootApplication", "Spring Boot"},
    {"org.springframework.stereotype.Component", "Component"},
};
const std::vector<std::pair<std::string, std::string>> shortTable = {
    {"开放 API 插件", "API"},
    {"动态表单插件", "表单"},
    {"标准单据列表插件", "列表"},
    {"左树右表列表插件", "左树右表"},
    {"树形基础资料列表插件", "树形资料"},
    {"移动端表单插件", "移动表单"},
    {"移动端单据插件", "移动单据"},
    {"移动端基础资料插件", "移动资料"},
    {"移动端列表插件", "移动列表"},
    {"移动端 F7 列表插件", "移动F7"},
    {"单据操作插件", "操作"},
    {"单据转换插件", "转换"},
    {"单据反写插件", "反写"},
    {"后台调度任务", "调度"},
    {"工作流任务插件", "流程任务"},
    {"报表树构造插件", "报表树"},
    {"报表查询扩展插件", "报表查询"},
    {"自定义函数配置插件", "函数配置"},
    {"函数参数编辑插件", "函数参数"},
    {"基础资料管控插件", "资料管控"},
    {"字段默认值配置插件", "默认值"},
    {"操作参数配置插件", "操作参数"},
    {"校验器参数配置插件", "校验参数"},
};
const std::vector<std::pair<std::string, std::string>> contextTable = {
    {"form", "查看对应表单的根节点和插件配置，关注绑定、控件及字段事件。"},
    {"list", "查看列表根节点的列表插件，关注过滤条件、行点击和树节点。"},
    {"tree", "查看列表根节点的列表插件，关注过滤条件、行点击和树节点。"},
    {"operation", "查看具体操作的服务插件，区分校验、事务内处理和事务后处理。"},
    {"convert", "查看业务流转换路线，关注源单取数、字段映射和目标单生成。"},
    {"writeback", "查看单据关联的反写规则，关注反写量、超额检查和源单保存。"},
    {"print", "在对应版本的打印页面检查插件和打印取数逻辑。"},
    {"oldPrint", "在对应版本的打印页面检查插件和打印取数逻辑。"},
    {"data", "查看报表列表的查询插件，关注数据集或树节点的生成。"},
    {"report", "查看报表页面的表单插件，关注过滤条件及列的展示。"},
    {"flow", "在流程设计器检查扩展配置，区分流程、模型与任务事件。"},
    {"flowModel", "在流程设计器检查扩展配置，区分流程、模型与任务事件。"},
    {"workflowTask", "在流程设计器检查扩展配置，区分流程、模型与任务事件。"},
    {"import", "从列表的引入引出配置核对导入方式和匹配字段。"},
    {"api", "查看开放平台中的 API 服务及其插件配置。"},
    {"job", "在调度作业中核对执行程序，运行时机由调度策略决定。"},
};
const std::vector<std::pair<std::string, std::string>> convertTable = {
    {"initVariable", "初始化转换变量"},          {"afterBuildQueryParemeter", "生成查询参数后"},
    {"beforeBuildRowCondition", "构造行条件前"}, {"beforeGetSourceData", "读取源单前"},
    {"afterGetSourceData", "读取源单后"},        {"beforeBuildGroupMode", "确定分组前"},
    {"beforeCreateTarget", "创建目标单前"},      {"afterCreateTarget", "创建目标单后"},
    {"afterFieldMapping", "字段映射后"},         {"beforeCreateLink", "创建单据关联前"},
    {"afterCreateLink", "创建单据关联后"},       {"afterConvert", "转换完成后"},
};
const std::vector<std::pair<std::string, std::string>> writebackTable = {
    {"preparePropertys", "准备反写字段"},
    {"beforeTrack", "追溯源单前"},
    {"beforeCreateArticulationRow", "创建关联行前"},
    {"beforeExecWriteBackRule", "执行反写规则前"},
    {"afterCalcWriteValue", "计算反写值后"},
    {"beforeReadSourceBill", "读取源单前"},
    {"afterReadSourceBill", "读取源单后"},
    {"afterCommitAmount", "提交反写量后"},
    {"beforeExcessCheck", "超额检查前"},
    {"afterExcessCheck", "超额检查后"},
    {"beforeCloseRow", "关闭分录前"},
    {"afterCloseRow", "关闭分录后"},
    {"beforeSaveSourceBill", "保存源单前"},
    {"afterSaveSourceBill", "保存源单后"},
    {"rollbackSave", "回滚保存时"},
    {"finishWriteBack", "反写结束时"},
};
// method, args, caption
const std::vector<EventRow> sectionA = {
    {"", "afterBindData", {"EventObject"}, "", "数据绑定完成后"},
    {"", "beforeBindData", {"EventObject"}, "", "绑定数据前"},
    {"", "afterCreateNewData", {"EventObject"}, "", "创建数据后"},
    {"", "afterLoadData", {"EventObject"}, "", "加载数据后"},
    {"", "propertyChanged", {"PropertyChangedArgs"}, "", "字段值变化时"},
    {"", "registerListener", {"EventObject"}, "", "注册控件监听器"},
    {"", "itemClick", {"ItemClickEvent"}, "", "点击工具栏按钮时"},
    {"", "beforeItemClick", {"BeforeItemClickEvent"}, "", "点击工具栏按钮前"},
    {"", "click", {"EventObject"}, "", "点击控件时"},
    {"", "beforeDoOperation", {"BeforeDoOperationEventArgs"}, "", "界面操作前"},
    {"", "afterDoOperation", {"AfterDoOperationEventArgs"}, "", "界面操作后"},
    {"", "closedCallBack", {"ClosedCallBackEvent"}, "", "子页面关闭后"},
    {"", "confirmCallBack", {"MessageBoxClosedEvent"}, "", "确认框关闭后"},
    {"", "afterAddRow", {"AfterAddRowEventArgs"}, "", "新增分录行后"},
};
const std::vector<EventRow> sectionB = {
    {"", "listRowClick", {"ListRowClickEvent"}, "", "单击列表行"},
    {"", "listRowDoubleClick", {"ListRowClickEvent"}, "", "双击列表行"},
    {"", "beforeShowBill", {"BeforeShowBillFormEvent"}, "", "打开单据前"},
    {"", "filterContainerSearchClick", {"FilterContainerSearchClickArgs"}, "", "点击过滤查询时"},
    {"tree", "treeNodeClick", {"TreeNodeEvent"}, "", "点击树节点时"},
    {"tree", "beforeBuildTreeNode", {"BeforeBuildTreeNodeEvent"}, "", "构建树节点前"},
};
const std::vector<EventRow> sectionC = {
    {"", "onPreparePropertys", {"PreparePropertysEventArgs"}, "", "准备操作所需字段"},
    {"", "onAddValidators", {"AddValidatorsEventArgs"}, "", "添加校验器"},
    {"", "beforeExecuteOperationTransaction", {"BeforeOperationArgs"}, "", "操作事务开始前"},
    {"", "beginOperationTransaction", {"BeginOperationTransactionArgs"}, "", "事务开始时"},
    {"", "endOperationTransaction", {"EndOperationTransactionArgs"}, "", "事务结束前"},
    {"", "rollbackOperation", {"RollbackOperationArgs"}, "", "操作回滚时"},
    {"", "afterExecuteOperationTransaction", {"AfterOperationArgs"}, "", "操作事务完成后"},
};
const std::vector<EventRow> sectionE = {
    {"upgrade", "beforeExecuteSql", {"String,String,String,String"}, "", "执行升级脚本前"},
    {"upgrade", "afterExecuteSql", {"String,String,String,String"}, "", "执行升级脚本后"},
    {"function", "checkSetting", {"StringBuilder"}, "", "检查函数配置"},
    {"formula", "getDesignerParameter", {""}, "", "读取公式设计参数"},
    {"control", "assignCheck", {"List,List"}, "", "检查基础资料分配"},
    {"control", "unAssignCheck", {"List"}, "", "检查取消分配"},
    {"default", "returnParameter", {""}, "", "返回默认值参数"},
    {"parameter", "check", {"StringBuilder"}, "", "校验操作参数"},
    {"validation", "checkValidation", {"StringBuilder"}, "", "检查校验器设置"},
    {"report", "beforeQuery", {"ReportQueryParam"}, "", "执行报表查询前"},
    {"report", "afterQuery", {"ReportQueryParam"}, "", "报表查询结束后"},
    {"report", "afterCreateColumn", {"CreateColumnEvent"}, "", "创建报表列后"},
    {"report", "beforeCreateFilterInfo", {"CreateFilterInfoEvent"}, "", "创建报表过滤条件前"},
    {"data", "query", {"ReportQueryParam,Object"}, "DataSet", "读取报表数据"},
    {"data", "query", {"ReportQueryParam,String"}, "List", "构造报表树节点"},
    {"data", "getDynamicColumns", {"DynamicReportColumnEvent"}, "", "生成报表动态列"},
    {"data", "export", {"ReportQueryParam,Object"}, "", "读取导出数据"},
    {"data", "afterQuery", {"ReportQueryExtEvent"}, "", "处理报表查询结果"},
    {"workflowTask", "afterHandleTask", {"AgentTask,String,Map"}, "", "任务处理后"},
    {"workflowTask", "afterCancelTask", {"AgentTask,String,Map"}, "", "任务取消后"},
    {"flowModel", "afterPublish", {"Long,Map"}, "", "流程发布后"},
    {"flowModel", "afterActivate", {"Long,Map"}, "", "流程激活后"},
    {"flowModel", "afterSave", {"Long,String,Map"}, "", "保存流程模型后"},
    {"import", "getDefaultImportType", {""}, "", "指定引入模式"},
    {"import", "getDefaultKeyFields", {""}, "", "提供引入匹配字段"},
    {"import", "getDefaultLockUIs", {""}, "", "指定锁定的控件"},
    {"flow",
     "calcUserIds",
     {"AgentExecution", "DynamicObject,String,String", "DynamicObject,String,DynamicObject",
      "AgentExecution,DynamicObject,DynamicObject"},
     "",
     "计算流程参与人"},
    {"flow", "hasTrueCondition", {"AgentExecution"}, "", "判断流程条件"},
    {"flow", "formatFlowRecord", {"IApprovalRecordItem"}, "", "格式化审批记录"},
    {"flow", "notify", {"AgentExecution"}, "", "节点事件通知"},
    {"api", "doCustomService", {"Map", "WebApiContext"}, "ApiResult", "处理自定义 API 请求"},
    {"job", "execute", {"RequestContext,Map"}, "", "执行后台任务"},
    {"print", "beforeLoadData", {"BeforeLoadDataEvent"}, "", "打印取数前"},
    {"print", "afterLoadData", {"AfterLoadDataEvent"}, "", "打印取数后"},
};

const std::vector<std::string> weakTable = {
    "kd.bos.form.plugin.AbstractFormPlugin",
    "kd.bos.form.plugin.IFormPlugin",
    "kd.bos.list.plugin.IListPlugin",
};

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool inFamilies(const std::string& family, std::initializer_list<const char*> families) {
    for (const char* f : families)
        if (family == f) return true;
    return false;
}

std::optional<std::string> lookupPair(const std::vector<std::pair<std::string, std::string>>& table,
                                      const std::string& key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace

const std::vector<JavaRole::Row>& JavaRole::catalogRows() { return catalogTable; }

const std::map<std::string, JavaRole>& JavaRole::catalog() {
    static const std::map<std::string, JavaRole> table = [] {
        std::map<std::string, JavaRole> out;
        for (const Row& row : catalogTable)
            out.emplace(row.key, JavaRole{row.label, row.family, row.key, true});
        return out;
    }();
    return table;
}

const std::vector<std::string>& JavaRole::weakKeys() { return weakTable; }
const std::vector<std::pair<std::string, std::string>>& JavaRole::springRows() { return springTable; }
const std::vector<std::pair<std::string, std::string>>& JavaRole::shortLabels() { return shortTable; }
const std::vector<std::pair<std::string, std::string>>& JavaRole::contexts() { return contextTable; }
const std::vector<std::pair<std::string, std::string>>& JavaRole::convertRows() { return convertTable; }
const std::vector<std::pair<std::string, std::string>>& JavaRole::writebackRows() { return writebackTable; }

std::optional<JavaRole> JavaRole::resolve(const JavaClass& type, const Lookup& lookup) {
    const auto& table = catalog();
    std::vector<std::string> queue;
    if (type.parent) queue.push_back(*type.parent);
    for (const std::string& i : type.interfaces) queue.push_back(i);
    std::unordered_set<std::string> visited{type.name};
    std::optional<JavaRole> fallback;
    for (size_t position = 0; position < queue.size() && position < 127; ++position) {
        const std::string name = queue[position];
        if (!visited.insert(name).second) continue;
        const auto row = table.find(name);
        if (row != table.end()) {
            if (!contains(weakTable, name)) return row->second;
            if (!fallback) fallback = row->second;
            continue;
        }
        if (queue.size() > 127 || !lookup) continue;
        if (const JavaClass* found = lookup(name)) {
            if (found->parent) queue.push_back(*found->parent);
            const size_t n = std::min<size_t>(found->interfaces.size(), 128);
            for (size_t i = 0; i < n; ++i) queue.push_back(found->interfaces[i]);
        }
    }
    if (fallback) return fallback;
    for (const std::string& annotation : type.annotations)
        if (auto label = lookupPair(springTable, annotation))
            return JavaRole{*label, "spring", annotation, false};
    return std::nullopt;
}

std::string JavaRole::shortLabel() const {
    if (!cosmic) return label;
    if (auto fixed = lookupPair(shortTable, label)) return *fixed;
    static const std::string suffix = "插件";
    if (label.size() >= suffix.size() &&
        label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0)
        return label.substr(0, label.size() - suffix.size());
    return label;
}

std::optional<std::string> JavaRole::context() const { return lookupPair(contextTable, family); }

std::optional<std::string> JavaRole::event(const JavaMember& member) const {
    if (!cosmic || !member.method()) return std::nullopt;
    if (member.modifiers.find("public") == std::string::npos ||
        member.modifiers.find("static") != std::string::npos)
        return std::nullopt;
    std::string args;
    for (size_t i = 0; i < member.arguments.size(); ++i) {
        if (i) args += ",";
        args += member.arguments[i];
    }
    if (args == "EventObject" && member.descriptor != "(Ljava/util/EventObject;)V") return std::nullopt;
    const bool isVoid = member.result == "void";
    const std::string& name = member.name;

    auto simple = [&](const std::vector<EventRow>& rows) -> std::optional<std::string> {
        for (const EventRow& row : rows) {
            if (*row.family && family != row.family) continue;
            if (name == row.method && contains(row.args, args)) return std::string(row.caption);
        }
        return std::nullopt;
    };

    if (isVoid && inFamilies(family, {"form", "list", "tree", "report", "function", "formula", "default",
                                      "parameter", "validation"}))
        if (auto caption = simple(sectionA)) return caption;
    if (isVoid && inFamilies(family, {"list", "tree"}))
        if (auto caption = simple(sectionB)) return caption;
    if (isVoid && family == "operation")
        if (auto caption = simple(sectionC)) return caption;
    if (isVoid && !name.empty()) {
        std::string expected = name;
        expected[0] = char(std::toupper(static_cast<unsigned char>(expected[0])));
        expected += "EventArgs";
        if (args == expected && family == "convert") return lookupPair(convertTable, name);
        if (args == expected && family == "writeback") return lookupPair(writebackTable, name);
    }
    for (const EventRow& row : sectionE) {
        if (family != row.family || name != row.method || !contains(row.args, args)) continue;
        if (*row.result && member.result != row.result) {
            if (family == "api") return std::nullopt;
            continue;
        }
        return std::string(row.caption);
    }
    return std::nullopt;
}

}  // namespace halvern
