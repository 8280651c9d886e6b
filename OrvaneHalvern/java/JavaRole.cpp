/*
 * Recognises the part a Java class plays from its supertypes and annotations, and captions the
 * event methods it implements. The data sits in constant tables; resolve walks the supertypes
 * breadth first through a lookup given by the caller and compares each name with the catalog,
 * keeping broad matches back as a fallback and turning to Spring annotations last. The family of
 * the role found then steers the rest: event picks the tables to compare a method with by family,
 * and context finds its sentence by it. shortLabel works from the label instead, so a label
 * changed in the catalog must be changed in the short table too.
 */
#include "java/JavaRole.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_set>

#include "java/JavaUserText.h"

namespace halvern {

namespace {

// One event rule: the family ("" where the section fixes it), the method,
// the accepted argument lists (joined with ","), the required result ("" for
// any) and the caption.
struct EventRow {
    // Tested by `simple` only when it is not empty; the sectionE loop compares it unconditionally,
    // so each row there needs a family.
    const char* family;
    const char* method;
    // One element is a whole argument list, not one argument: {"Map", "WebApiContext"} accepts two
    // different one-argument methods, and {""} accepts a method without arguments.
    std::vector<std::string> args;
    // Read only for sectionE. The sections searched through `simple` are entered for void methods
    // alone, so their rows leave it empty.
    const char* result;
    const char* caption;
};

// The tables exactly as the platform's side spells them (odd spellings such
// as "afterBuildQueryParemeter" and "preparePropertys" included).
const std::vector<JavaRole::Row> catalogTable = {
    {HALVERN_TEXT("动态表单插件"), "form", "kd.bos.form.plugin.AbstractFormPlugin"},
    {HALVERN_TEXT("移动端表单插件"), "form", "kd.bos.form.plugin.AbstractMobFormPlugin"},
    {HALVERN_TEXT("单据插件"), "form", "kd.bos.bill.AbstractBillPlugIn"},
    {HALVERN_TEXT("移动端单据插件"), "form", "kd.bos.bill.AbstractMobBillPlugIn"},
    {HALVERN_TEXT("基础资料插件"), "form", "kd.bos.base.AbstractBasePlugIn"},
    {HALVERN_TEXT("基础资料插件"), "form", "kd.bos.bill.AbstractBasePlugIn"},
    {HALVERN_TEXT("移动端基础资料插件"), "form", "kd.bos.base.AbstractMobBasePlugIn"},
    {HALVERN_TEXT("标准单据列表插件"), "list", "kd.bos.list.plugin.AbstractListPlugin"},
    {HALVERN_TEXT("左树右表列表插件"), "tree", "kd.bos.list.plugin.AbstractTreeListPlugin"},
    {HALVERN_TEXT("树形基础资料列表插件"), "tree", "kd.bos.list.plugin.StandardTreeListPlugin"},
    {HALVERN_TEXT("移动端列表插件"), "list", "kd.bos.list.plugin.AbstractMobListPlugin"},
    {HALVERN_TEXT("单据操作插件"), "operation", "kd.bos.entity.plugin.AbstractOperationServicePlugIn"},
    {HALVERN_TEXT("单据转换插件"), "convert", "kd.bos.entity.botp.plugin.AbstractConvertPlugIn"},
    {HALVERN_TEXT("单据转换插件"), "convert", "kd.bos.entity.botp.plugin.IConvertPlugIn"},
    {HALVERN_TEXT("单据反写插件"), "writeback", "kd.bos.entity.botp.plugin.AbstractWriteBackPlugIn"},
    {HALVERN_TEXT("旧版打印插件"), "oldPrint", "kd.bos.entity.plugin.AbstractPrintServicePlugin"},
    {HALVERN_TEXT("旧版打印插件"), "oldPrint", "kd.bos.entity.plugin.IPrintServicePlugin"},
    {HALVERN_TEXT("新打印插件"), "print", "kd.bos.print.core.plugin.AbstractPrintPlugin"},
    {HALVERN_TEXT("高级打印插件"), "print", "kd.bos.print.core.plugin.AbstractPrintSeniorPlugin"},
    {HALVERN_TEXT("报表取数插件"), "data", "kd.bos.entity.report.AbstractReportListDataPlugin"},
    {HALVERN_TEXT("报表树构造插件"), "data", "kd.bos.entity.report.AbstractReportTreeDataPlugin"},
    {HALVERN_TEXT("报表查询扩展插件"), "data", "kd.bos.entity.report.IReportQueryExtPlugin"},
    {HALVERN_TEXT("报表界面插件"), "report", "kd.bos.report.plugin.AbstractReportFormPlugin"},
    {HALVERN_TEXT("报表界面插件"), "report", "kd.bos.report.plugin.IReportFormPlugin"},
    {HALVERN_TEXT("工作流插件"), "flow", "kd.bos.workflow.engine.extitf.IWorkflowPlugin"},
    {HALVERN_TEXT("工作流任务插件"), "workflowTask", "kd.bos.workflow.engine.extitf.ITaskPlugin"},
    {HALVERN_TEXT("流程模型插件"), "flowModel", "kd.bos.workflow.engine.extitf.IWorkflowModelPlugin"},
    {HALVERN_TEXT("引入引出插件"), "import", "kd.bos.form.plugin.impt.BatchImportPlugin"},
    {HALVERN_TEXT("开放 API 插件"), "api", "kd.bos.bill.AbstractBillWebApiPlugin"},
    {HALVERN_TEXT("开放 API 插件"), "api", "kd.bos.bill.IBillWebApiPlugin"},
    {HALVERN_TEXT("后台调度任务"), "job", "kd.bos.schedule.executor.AbstractTask"},
    {HALVERN_TEXT("后台调度任务"), "job", "kd.bos.schedule.api.Task"},
    {HALVERN_TEXT("列表插件"), "list", "kd.bos.list.plugin.IListPlugin"},
    {HALVERN_TEXT("标准单据列表插件"), "list", "kd.bos.list.plugin.IPCListPlugin"},
    {HALVERN_TEXT("左树右表列表插件"), "tree", "kd.bos.list.plugin.ITreeListPlugin"},
    {HALVERN_TEXT("移动端列表插件"), "list", "kd.bos.list.plugin.IMobListPlugin"},
    {HALVERN_TEXT("动态表单插件"), "form", "kd.bos.form.plugin.IFormPlugin"},
    {HALVERN_TEXT("移动端表单插件"), "form", "kd.bos.form.plugin.IMobFormPlugin"},
    {HALVERN_TEXT("水印插件"), "watermark", "kd.bos.form.plugin.IWaterMarkPlugin"},
    {HALVERN_TEXT("单据操作插件"), "operation", "kd.bos.entity.plugin.IOperationServicePlugIn"},
    {HALVERN_TEXT("新打印插件"), "print", "kd.bos.print.core.plugin.IPrintPlugin"},
    {HALVERN_TEXT("移动端 F7 列表插件"), "list", "kd.bos.form.plugin.list.AbstractMobF7Plugin"},
    {HALVERN_TEXT("升级插件"), "upgrade", "kd.bos.form.upgrade.AbstractUpgradePlugin"},
    {HALVERN_TEXT("自定义函数配置插件"), "function", "kd.bos.form.func.AbstractFuncParamPlugIn"},
    {HALVERN_TEXT("函数参数编辑插件"), "formula",
     "kd.bos.formula.platform.api.funcpara.IFuncParamInputFormPlugin"},
    {HALVERN_TEXT("基础资料管控插件"), "control", "kd.bos.servicehelper.basedata.IBaseDataCtrlPlugin"},
    {HALVERN_TEXT("字段默认值配置插件"), "default",
     "kd.bos.metadata.entity.fielddefvalue.AbstractDefValueParamPlugIn"},
    {HALVERN_TEXT("操作参数配置插件"), "parameter",
     "kd.bos.metadata.entity.operation.AbstractOpParameterPlugin"},
    {HALVERN_TEXT("校验器参数配置插件"), "validation",
     "kd.bos.metadata.entity.validation.AbstractValidationParamPlugin"},
};
// Row order does not decide between several annotations: resolve takes the class's annotations in
// their own order and the first one with a row here wins.
const std::vector<std::pair<std::string, std::string>> springTable = {
    {"org.springframework.web.bind.annotation.RestController", "RestController"},
    {"org.springframework.stereotype.Controller", "Controller"},
    {"org.springframework.stereotype.Service", "Service"},
    {"org.springframework.stereotype.Repository", "Repository"},
    {"org.springframework.context.annotation.Configuration", "Configuration"},
    {"org.springframework.boot.autoconfigure.SpringBootApplication", "Spring Boot"},
    {"org.springframework.stereotype.Component", "Component"},
};
// Keyed by label rather than family, because one family can carry several labels. A label needs a
// row when cutting the suffix "插件" would not give the wanted badge; "后台调度任务" lacks that suffix and
// would come back whole.
const std::vector<std::pair<std::string, std::string>> shortTable = {
    {HALVERN_TEXT("开放 API 插件"), "API"},
    {HALVERN_TEXT("动态表单插件"), HALVERN_TEXT("表单")},
    {HALVERN_TEXT("标准单据列表插件"), HALVERN_TEXT("列表")},
    {HALVERN_TEXT("左树右表列表插件"), HALVERN_TEXT("左树右表")},
    {HALVERN_TEXT("树形基础资料列表插件"), HALVERN_TEXT("树形资料")},
    {HALVERN_TEXT("移动端表单插件"), HALVERN_TEXT("移动表单")},
    {HALVERN_TEXT("移动端单据插件"), HALVERN_TEXT("移动单据")},
    {HALVERN_TEXT("移动端基础资料插件"), HALVERN_TEXT("移动资料")},
    {HALVERN_TEXT("移动端列表插件"), HALVERN_TEXT("移动列表")},
    {HALVERN_TEXT("移动端 F7 列表插件"), HALVERN_TEXT("移动F7")},
    {HALVERN_TEXT("单据操作插件"), HALVERN_TEXT("操作")},
    {HALVERN_TEXT("单据转换插件"), HALVERN_TEXT("转换")},
    {HALVERN_TEXT("单据反写插件"), HALVERN_TEXT("反写")},
    {HALVERN_TEXT("后台调度任务"), HALVERN_TEXT("调度")},
    {HALVERN_TEXT("工作流任务插件"), HALVERN_TEXT("流程任务")},
    {HALVERN_TEXT("报表树构造插件"), HALVERN_TEXT("报表树")},
    {HALVERN_TEXT("报表查询扩展插件"), HALVERN_TEXT("报表查询")},
    {HALVERN_TEXT("自定义函数配置插件"), HALVERN_TEXT("函数配置")},
    {HALVERN_TEXT("函数参数编辑插件"), HALVERN_TEXT("函数参数")},
    {HALVERN_TEXT("基础资料管控插件"), HALVERN_TEXT("资料管控")},
    {HALVERN_TEXT("字段默认值配置插件"), HALVERN_TEXT("默认值")},
    {HALVERN_TEXT("操作参数配置插件"), HALVERN_TEXT("操作参数")},
    {HALVERN_TEXT("校验器参数配置插件"), HALVERN_TEXT("校验参数")},
};
// Families without a row, such as "watermark", "upgrade" or "spring", simply have no guidance
// sentence.
const std::vector<std::pair<std::string, std::string>> contextTable = {
    {"form", HALVERN_TEXT("查看对应表单的根节点和插件配置，关注绑定、控件及字段事件。")},
    {"list", HALVERN_TEXT("查看列表根节点的列表插件，关注过滤条件、行点击和树节点。")},
    {"tree", HALVERN_TEXT("查看列表根节点的列表插件，关注过滤条件、行点击和树节点。")},
    {"operation", HALVERN_TEXT("查看具体操作的服务插件，区分校验、事务内处理和事务后处理。")},
    {"convert", HALVERN_TEXT("查看业务流转换路线，关注源单取数、字段映射和目标单生成。")},
    {"writeback", HALVERN_TEXT("查看单据关联的反写规则，关注反写量、超额检查和源单保存。")},
    {"print", HALVERN_TEXT("在对应版本的打印页面检查插件和打印取数逻辑。")},
    {"oldPrint", HALVERN_TEXT("在对应版本的打印页面检查插件和打印取数逻辑。")},
    {"data", HALVERN_TEXT("查看报表列表的查询插件，关注数据集或树节点的生成。")},
    {"report", HALVERN_TEXT("查看报表页面的表单插件，关注过滤条件及列的展示。")},
    {"flow", HALVERN_TEXT("在流程设计器检查扩展配置，区分流程、模型与任务事件。")},
    {"flowModel", HALVERN_TEXT("在流程设计器检查扩展配置，区分流程、模型与任务事件。")},
    {"workflowTask", HALVERN_TEXT("在流程设计器检查扩展配置，区分流程、模型与任务事件。")},
    {"import", HALVERN_TEXT("从列表的引入引出配置核对导入方式和匹配字段。")},
    {"api", HALVERN_TEXT("查看开放平台中的 API 服务及其插件配置。")},
    {"job", HALVERN_TEXT("在调度作业中核对执行程序，运行时机由调度策略决定。")},
};
// Name and caption are enough here, since event derives the argument type from the name:
// "afterBuildQueryParemeter" must take "AfterBuildQueryParemeterEventArgs". The odd spelling is
// thus part of the match, and correcting it would lose the event.
const std::vector<std::pair<std::string, std::string>> convertTable = {
    {"initVariable", HALVERN_TEXT("初始化转换变量")},
    {"afterBuildQueryParemeter", HALVERN_TEXT("生成查询参数后")},
    {"beforeBuildRowCondition", HALVERN_TEXT("构造行条件前")},
    {"beforeGetSourceData", HALVERN_TEXT("读取源单前")},
    {"afterGetSourceData", HALVERN_TEXT("读取源单后")},
    {"beforeBuildGroupMode", HALVERN_TEXT("确定分组前")},
    {"beforeCreateTarget", HALVERN_TEXT("创建目标单前")},
    {"afterCreateTarget", HALVERN_TEXT("创建目标单后")},
    {"afterFieldMapping", HALVERN_TEXT("字段映射后")},
    {"beforeCreateLink", HALVERN_TEXT("创建单据关联前")},
    {"afterCreateLink", HALVERN_TEXT("创建单据关联后")},
    {"afterConvert", HALVERN_TEXT("转换完成后")},
};
// Matched by the same derived argument type as convertTable, so "beforeTrack" is captioned only
// when it takes "BeforeTrackEventArgs".
const std::vector<std::pair<std::string, std::string>> writebackTable = {
    {"preparePropertys", HALVERN_TEXT("准备反写字段")},
    {"beforeTrack", HALVERN_TEXT("追溯源单前")},
    {"beforeCreateArticulationRow", HALVERN_TEXT("创建关联行前")},
    {"beforeExecWriteBackRule", HALVERN_TEXT("执行反写规则前")},
    {"afterCalcWriteValue", HALVERN_TEXT("计算反写值后")},
    {"beforeReadSourceBill", HALVERN_TEXT("读取源单前")},
    {"afterReadSourceBill", HALVERN_TEXT("读取源单后")},
    {"afterCommitAmount", HALVERN_TEXT("提交反写量后")},
    {"beforeExcessCheck", HALVERN_TEXT("超额检查前")},
    {"afterExcessCheck", HALVERN_TEXT("超额检查后")},
    {"beforeCloseRow", HALVERN_TEXT("关闭分录前")},
    {"afterCloseRow", HALVERN_TEXT("关闭分录后")},
    {"beforeSaveSourceBill", HALVERN_TEXT("保存源单前")},
    {"afterSaveSourceBill", HALVERN_TEXT("保存源单后")},
    {"rollbackSave", HALVERN_TEXT("回滚保存时")},
    {"finishWriteBack", HALVERN_TEXT("反写结束时")},
};
// method, args, caption
const std::vector<EventRow> sectionA = {
    {"", "afterBindData", {"EventObject"}, "", HALVERN_TEXT("数据绑定完成后")},
    {"", "beforeBindData", {"EventObject"}, "", HALVERN_TEXT("绑定数据前")},
    {"", "afterCreateNewData", {"EventObject"}, "", HALVERN_TEXT("创建数据后")},
    {"", "afterLoadData", {"EventObject"}, "", HALVERN_TEXT("加载数据后")},
    {"", "propertyChanged", {"PropertyChangedArgs"}, "", HALVERN_TEXT("字段值变化时")},
    {"", "registerListener", {"EventObject"}, "", HALVERN_TEXT("注册控件监听器")},
    {"", "itemClick", {"ItemClickEvent"}, "", HALVERN_TEXT("点击工具栏按钮时")},
    {"", "beforeItemClick", {"BeforeItemClickEvent"}, "", HALVERN_TEXT("点击工具栏按钮前")},
    {"", "click", {"EventObject"}, "", HALVERN_TEXT("点击控件时")},
    {"", "beforeDoOperation", {"BeforeDoOperationEventArgs"}, "", HALVERN_TEXT("界面操作前")},
    {"", "afterDoOperation", {"AfterDoOperationEventArgs"}, "", HALVERN_TEXT("界面操作后")},
    {"", "closedCallBack", {"ClosedCallBackEvent"}, "", HALVERN_TEXT("子页面关闭后")},
    {"", "confirmCallBack", {"MessageBoxClosedEvent"}, "", HALVERN_TEXT("确认框关闭后")},
    {"", "afterAddRow", {"AfterAddRowEventArgs"}, "", HALVERN_TEXT("新增分录行后")},
};
// Reached by the families "list" and "tree". The rows marked "tree" are skipped for a "list" role,
// while those with an empty family serve both.
const std::vector<EventRow> sectionB = {
    {"", "listRowClick", {"ListRowClickEvent"}, "", HALVERN_TEXT("单击列表行")},
    {"", "listRowDoubleClick", {"ListRowClickEvent"}, "", HALVERN_TEXT("双击列表行")},
    {"", "beforeShowBill", {"BeforeShowBillFormEvent"}, "", HALVERN_TEXT("打开单据前")},
    {"",
     "filterContainerSearchClick",
     {"FilterContainerSearchClickArgs"},
     "",
     HALVERN_TEXT("点击过滤查询时")},
    {"tree", "treeNodeClick", {"TreeNodeEvent"}, "", HALVERN_TEXT("点击树节点时")},
    {"tree", "beforeBuildTreeNode", {"BeforeBuildTreeNodeEvent"}, "", HALVERN_TEXT("构建树节点前")},
};
// The argument types are written out because they do not follow from the method names:
// beforeExecuteOperationTransaction takes BeforeOperationArgs, without the "Execute" and
// "Transaction" of its name.
const std::vector<EventRow> sectionC = {
    {"", "onPreparePropertys", {"PreparePropertysEventArgs"}, "", HALVERN_TEXT("准备操作所需字段")},
    {"", "onAddValidators", {"AddValidatorsEventArgs"}, "", HALVERN_TEXT("添加校验器")},
    {"", "beforeExecuteOperationTransaction", {"BeforeOperationArgs"}, "", HALVERN_TEXT("操作事务开始前")},
    {"", "beginOperationTransaction", {"BeginOperationTransactionArgs"}, "", HALVERN_TEXT("事务开始时")},
    {"", "endOperationTransaction", {"EndOperationTransactionArgs"}, "", HALVERN_TEXT("事务结束前")},
    {"", "rollbackOperation", {"RollbackOperationArgs"}, "", HALVERN_TEXT("操作回滚时")},
    {"", "afterExecuteOperationTransaction", {"AfterOperationArgs"}, "", HALVERN_TEXT("操作事务完成后")},
};
// Searched last, for all families that got no caption before. The same method name may stand in
// several rows, told apart by family, arguments or result: "afterQuery" takes ReportQueryParam for
// "report" but ReportQueryExtEvent for "data".
const std::vector<EventRow> sectionE = {
    {"upgrade", "beforeExecuteSql", {"String,String,String,String"}, "", HALVERN_TEXT("执行升级脚本前")},
    {"upgrade", "afterExecuteSql", {"String,String,String,String"}, "", HALVERN_TEXT("执行升级脚本后")},
    {"function", "checkSetting", {"StringBuilder"}, "", HALVERN_TEXT("检查函数配置")},
    {"formula", "getDesignerParameter", {""}, "", HALVERN_TEXT("读取公式设计参数")},
    {"control", "assignCheck", {"List,List"}, "", HALVERN_TEXT("检查基础资料分配")},
    {"control", "unAssignCheck", {"List"}, "", HALVERN_TEXT("检查取消分配")},
    {"default", "returnParameter", {""}, "", HALVERN_TEXT("返回默认值参数")},
    {"parameter", "check", {"StringBuilder"}, "", HALVERN_TEXT("校验操作参数")},
    {"validation", "checkValidation", {"StringBuilder"}, "", HALVERN_TEXT("检查校验器设置")},
    {"report", "beforeQuery", {"ReportQueryParam"}, "", HALVERN_TEXT("执行报表查询前")},
    {"report", "afterQuery", {"ReportQueryParam"}, "", HALVERN_TEXT("报表查询结束后")},
    {"report", "afterCreateColumn", {"CreateColumnEvent"}, "", HALVERN_TEXT("创建报表列后")},
    {"report", "beforeCreateFilterInfo", {"CreateFilterInfoEvent"}, "", HALVERN_TEXT("创建报表过滤条件前")},
    {"data", "query", {"ReportQueryParam,Object"}, "DataSet", HALVERN_TEXT("读取报表数据")},
    {"data", "query", {"ReportQueryParam,String"}, "List", HALVERN_TEXT("构造报表树节点")},
    {"data", "getDynamicColumns", {"DynamicReportColumnEvent"}, "", HALVERN_TEXT("生成报表动态列")},
    {"data", "export", {"ReportQueryParam,Object"}, "", HALVERN_TEXT("读取导出数据")},
    {"data", "afterQuery", {"ReportQueryExtEvent"}, "", HALVERN_TEXT("处理报表查询结果")},
    {"workflowTask", "afterHandleTask", {"AgentTask,String,Map"}, "", HALVERN_TEXT("任务处理后")},
    {"workflowTask", "afterCancelTask", {"AgentTask,String,Map"}, "", HALVERN_TEXT("任务取消后")},
    {"flowModel", "afterPublish", {"Long,Map"}, "", HALVERN_TEXT("流程发布后")},
    {"flowModel", "afterActivate", {"Long,Map"}, "", HALVERN_TEXT("流程激活后")},
    {"flowModel", "afterSave", {"Long,String,Map"}, "", HALVERN_TEXT("保存流程模型后")},
    {"import", "getDefaultImportType", {""}, "", HALVERN_TEXT("指定引入模式")},
    {"import", "getDefaultKeyFields", {""}, "", HALVERN_TEXT("提供引入匹配字段")},
    {"import", "getDefaultLockUIs", {""}, "", HALVERN_TEXT("指定锁定的控件")},
    {"flow",
     "calcUserIds",
     {"AgentExecution", "DynamicObject,String,String", "DynamicObject,String,DynamicObject",
      "AgentExecution,DynamicObject,DynamicObject"},
     "",
     HALVERN_TEXT("计算流程参与人")},
    {"flow", "hasTrueCondition", {"AgentExecution"}, "", HALVERN_TEXT("判断流程条件")},
    {"flow", "formatFlowRecord", {"IApprovalRecordItem"}, "", HALVERN_TEXT("格式化审批记录")},
    {"flow", "notify", {"AgentExecution"}, "", HALVERN_TEXT("节点事件通知")},
    {"api", "doCustomService", {"Map", "WebApiContext"}, "ApiResult", HALVERN_TEXT("处理自定义 API 请求")},
    {"job", "execute", {"RequestContext,Map"}, "", HALVERN_TEXT("执行后台任务")},
    {"print", "beforeLoadData", {"BeforeLoadDataEvent"}, "", HALVERN_TEXT("打印取数前")},
    {"print", "afterLoadData", {"AfterLoadDataEvent"}, "", HALVERN_TEXT("打印取数后")},
};

// The badges shortLabel derives by dropping the suffix "插件", marked for the
// translation files; the views look each up as they show it.
[[maybe_unused]] constexpr const char* derivedShortLabels[] = {
    HALVERN_TEXT("单据"),     HALVERN_TEXT("基础资料"), HALVERN_TEXT("旧版打印"), HALVERN_TEXT("新打印"),
    HALVERN_TEXT("高级打印"), HALVERN_TEXT("报表取数"), HALVERN_TEXT("报表界面"), HALVERN_TEXT("工作流"),
    HALVERN_TEXT("流程模型"), HALVERN_TEXT("引入引出"), HALVERN_TEXT("列表"),     HALVERN_TEXT("水印"),
    HALVERN_TEXT("升级"),
};

// Base types too general to settle a role while a more telling one may still turn up. A name here
// has an effect only if the catalog holds it too, because resolve asks for weakness after it has
// found a row.
const std::vector<std::string> weakTable = {
    "kd.bos.form.plugin.AbstractFormPlugin",
    "kd.bos.form.plugin.IFormPlugin",
    "kd.bos.list.plugin.IListPlugin",
};

// Compares whole strings, so "Map" is not found in a list that holds only "RequestContext,Map".
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The std::string on the left makes == compare characters; between two const char* it would
// compare addresses.
bool inFamilies(const std::string& family, std::initializer_list<const char*> families) {
    for (const char* f : families)
        if (family == f) return true;
    return false;
}

// The first row with the key wins. The value is returned as a copy, so callers hold no reference
// into the table.
std::optional<std::string> lookupPair(const std::vector<std::pair<std::string, std::string>>& table,
                                      const std::string& key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace

const std::vector<JavaRole::Row>& JavaRole::catalogRows() { return catalogTable; }

// The index by dotted type name, built on the first call; C++ runs the initialiser of a local
// static once even when threads race for it. It reads catalogTable, so that first call must come
// after this file's own constants are set up.
const std::map<std::string, JavaRole>& JavaRole::catalog() {
    static const std::map<std::string, JavaRole> table = [] {
        std::map<std::string, JavaRole> out;
        // emplace leaves an existing key alone, so of two rows with one key the earlier would
        // count. The row's key also becomes the role's evidence.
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

// Searches level by level, so near supertypes are tried before distant ones. Take a class with
// parent B and interface IFormPlugin, where B extends AbstractReportFormPlugin: B has no row and
// adds its parent to the queue, IFormPlugin is weak and becomes the fallback, then
// AbstractReportFormPlugin is a strong match and the role is "report", not "form".
std::optional<JavaRole> JavaRole::resolve(const JavaClass& type, const Lookup& lookup) {
    const auto& table = catalog();
    std::vector<std::string> queue;
    // The parent goes in ahead of the interfaces, so on the same level a strong superclass beats a
    // strong interface.
    if (type.parent) queue.push_back(*type.parent);
    for (const std::string& i : type.interfaces) queue.push_back(i);
    // Holding the class's own name from the start keeps a hierarchy that loops back to it from
    // examining it again.
    std::unordered_set<std::string> visited{type.name};
    std::optional<JavaRole> fallback;
    // An index, not an iterator, because the loop appends to the vector and may move its storage.
    // At most 127 positions are read, which bounds the work on deep or damaged hierarchies.
    for (size_t position = 0; position < queue.size() && position < 127; ++position) {
        const std::string name = queue[position];
        // A type reached by two routes is examined once, yet its second entry still uses up one of
        // the 127 positions.
        if (!visited.insert(name).second) continue;
        const auto row = table.find(name);
        if (row != table.end()) {
            // A strong match ends the search at once, even if a weak one was met earlier.
            if (!contains(weakTable, name)) return row->second;
            // Only the first weak match is kept, which is the nearest one. Its own supertypes are
            // not followed, but the names still queued get their turn.
            if (!fallback) fallback = row->second;
            continue;
        }
        // Past 127 names, further additions would lie beyond the last position read. Without a
        // lookup only the direct supertypes are compared.
        if (queue.size() > 127 || !lookup) continue;
        // A null result ends this branch: a supertype the lookup does not know adds nothing. The
        // names are copied into the queue, so the pointer is needed only within this block.
        if (const JavaClass* found = lookup(name)) {
            if (found->parent) queue.push_back(*found->parent);
            // Expansion starts from 127 names at most and one class adds no more than 1 + 128, so
            // lookups never grow the queue past 256.
            const size_t n = std::min<size_t>(found->interfaces.size(), 128);
            for (size_t i = 0; i < n; ++i) queue.push_back(found->interfaces[i]);
        }
    }
    // Comes before the annotations, so a class below a weak base type that also carries a Spring
    // annotation keeps its plug-in role.
    if (fallback) return fallback;
    // The role made here has cosmic set to false, which makes event return nothing and shortLabel
    // return the label as it is.
    for (const std::string& annotation : type.annotations)
        if (auto label = lookupPair(springTable, annotation))
            return JavaRole{*label, "spring", annotation, false};
    return std::nullopt;
}

// Tries the fixed table first and the suffix rule second: "移动端表单插件" has a row and gives "移动表单",
// while "单据插件" has none and is cut to "单据". A label that fits neither is returned unchanged.
std::string JavaRole::shortLabel() const {
    if (!cosmic) return label;
    if (auto fixed = lookupPair(shortTable, label)) return *fixed;
    static const std::string suffix = HALVERN_TEXT("插件");
    // The length test must come first: the sizes are unsigned, so for a shorter label the
    // subtraction would wrap and compare would throw on a position past the end.
    if (label.size() >= suffix.size() &&
        label.compare(label.size() - suffix.size(), suffix.size(), suffix) == 0)
        return label.substr(0, label.size() - suffix.size());
    return label;
}

std::optional<std::string> JavaRole::context() const { return lookupPair(contextTable, family); }

// A caption needs the method's name, its complete argument list and its result to agree with a
// row. The shared sections are tried before the family's own rows in sectionE, and a miss in one
// section falls through to the next.
std::optional<std::string> JavaRole::event(const JavaMember& member) const {
    if (!cosmic || !member.method()) return std::nullopt;
    // The modifiers are one text, searched for the words. Only public instance methods qualify; a
    // static method overrides nothing.
    if (member.modifiers.find("public") == std::string::npos ||
        member.modifiers.find("static") != std::string::npos)
        return std::nullopt;
    // Joined without blanks to equal the spelling in the rows: the arguments AgentTask, String and
    // Map become "AgentTask,String,Map". No arguments give "", which matches {""}.
    std::string args;
    for (size_t i = 0; i < member.arguments.size(); ++i) {
        if (i) args += ",";
        args += member.arguments[i];
    }
    // The simple name could belong to a class of another package, so the full descriptor must name
    // java.util.EventObject. Its "V" also demands a void result.
    if (args == "EventObject" && member.descriptor != "(Ljava/util/EventObject;)V") return std::nullopt;
    const bool isVoid = member.result == "void";
    const std::string& name = member.name;

    // Does not look at the result, so each caller has to test isVoid first.
    auto simple = [&](const std::vector<EventRow>& rows) -> std::optional<std::string> {
        for (const EventRow& row : rows) {
            // Reads the first character of the C string: it is zero for "", which means the row
            // holds for whatever family the section was entered with.
            if (*row.family && family != row.family) continue;
            if (name == row.method && contains(row.args, args)) return std::string(row.caption);
        }
        return std::nullopt;
    };

    // These families share the form events. A miss is not final: "list" and "tree" go on to
    // sectionB, and "report" can still match its own rows in sectionE.
    if (isVoid && inFamilies(family, {"form", "list", "tree", "report", "function", "formula", "default",
                                      "parameter", "validation"}))
        if (auto caption = simple(sectionA)) return caption;
    if (isVoid && inFamilies(family, {"list", "tree"}))
        if (auto caption = simple(sectionB)) return caption;
    if (isVoid && family == "operation")
        if (auto caption = simple(sectionC)) return caption;
    // Derives the argument type from the method name: "afterConvert" becomes "AfterConvert" and
    // then "AfterConvertEventArgs". The test for an empty name protects the access to the first
    // character.
    if (isVoid && !name.empty()) {
        std::string expected = name;
        // toupper is undefined for negative values other than EOF, and a byte of a non-ASCII name
        // can be negative where char is signed.
        expected[0] = char(std::toupper(static_cast<unsigned char>(expected[0])));
        expected += "EventArgs";
        // Returns even when the lookup finds nothing; sectionE has no rows for "convert" or
        // "writeback", so no match is missed.
        if (args == expected && family == "convert") return lookupPair(convertTable, name);
        if (args == expected && family == "writeback") return lookupPair(writebackTable, name);
    }
    for (const EventRow& row : sectionE) {
        if (family != row.family || name != row.method || !contains(row.args, args)) continue;
        // Sets overloads apart by result as well: "query" with ReportQueryParam,Object must return
        // DataSet, while the row for ReportQueryParam,String wants List. A wrong result moves on
        // to later rows, except for "api", where it settles the answer.
        if (*row.result && member.result != row.result) {
            if (family == "api") return std::nullopt;
            continue;
        }
        return std::string(row.caption);
    }
    return std::nullopt;
}

}  // namespace halvern
