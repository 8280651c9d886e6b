/*
 * Checks how JavaRole recognises what a Java class is for and how it captions that class's
 * methods. The expected tables are compared first with those JavaRole exposes, so the later tests
 * can rely on their keys and labels. Roles are then resolved from compiled fixture classes and
 * from classes built in memory, with a lookup function standing between resolve and the other
 * classes of an archive. The resolved role supplies the short label, the context hint and the
 * captions that the last tests examine.
 */
#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "JavaFixtures.h"
#include "java/JavaClass.h"
#include "java/JavaRole.h"

using halvern::JavaClass;
using halvern::JavaMember;
using halvern::JavaRole;
using namespace java_fixtures;

namespace {

// The rows as the platform and Spring spell them, kept here apart from the
// code so that a slip in either shows.
const std::vector<JavaRole::Row> expectedCatalog = {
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
// Maps an annotation's full class name to the label of the role. The label is the simple name
// except for SpringBootApplication, which becomes two words.
const std::vector<std::pair<std::string, std::string>> expectedSpring = {
    {"org.springframework.web.bind.annotation.RestController", "RestController"},
    {"org.springframework.stereotype.Controller", "Controller"},
    {"org.springframework.stereotype.Service", "Service"},
    {"org.springframework.stereotype.Repository", "Repository"},
    {"org.springframework.context.annotation.Configuration", "Configuration"},
    {"org.springframework.boot.autoconfigure.SpringBootApplication", "Spring Boot"},
    {"org.springframework.stereotype.Component", "Component"},
};
// Holds only the labels whose short form needs its own wording. A label without a row, such as
// 单据插件, is expected to lose its ending 插件 and become 单据.
const std::vector<std::pair<std::string, std::string>> expectedShort = {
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
// Pairs a method name with its caption. The names must keep the spelling used here, Paremeter
// included, because the caption test below looks the method up by exactly that name.
const std::vector<std::pair<std::string, std::string>> expectedConvert = {
    {"initVariable", "初始化转换变量"},          {"afterBuildQueryParemeter", "生成查询参数后"},
    {"beforeBuildRowCondition", "构造行条件前"}, {"beforeGetSourceData", "读取源单前"},
    {"afterGetSourceData", "读取源单后"},        {"beforeBuildGroupMode", "确定分组前"},
    {"beforeCreateTarget", "创建目标单前"},      {"afterCreateTarget", "创建目标单后"},
    {"afterFieldMapping", "字段映射后"},         {"beforeCreateLink", "创建单据关联前"},
    {"afterCreateLink", "创建单据关联后"},       {"afterConvert", "转换完成后"},
};
// Works like the conversion table, but for write-back roles. Preparepropertys is likewise matched
// as spelled, together with an argument class of the same spelling.
const std::vector<std::pair<std::string, std::string>> expectedWriteback = {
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
// The key is a role's family, not its label, so several labels share one hint. Some families share
// a text too: list with tree, print with oldPrint, and the three workflow families. A family
// without a row, such as spring, has no hint.
const std::vector<std::pair<std::string, std::string>> expectedContexts = {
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

// Parses the bytes of a compiled fixture class, so the names, flags and descriptors are those
// javac wrote.
JavaClass classAt(const QString& path) {
    return JavaClass::parse(read(fixtures().classFile(path)).toStdString());
}

// Sets the name, parent, interfaces and annotations without any bytecode, which allows shapes that
// javac would refuse, such as a class that is its own ancestor. An empty parent means that no
// superclass is recorded.
JavaClass synthetic(std::string name, std::optional<std::string> parent,
                    std::vector<std::string> interfaces = {}, std::vector<std::string> annotations = {}) {
    JavaClass c;
    c.name = std::move(name);
    c.parent = std::move(parent);
    c.interfaces = std::move(interfaces);
    c.annotations = std::move(annotations);
    return c;
}

// Wraps the parts in a member and asks the role for its caption. Without explicit flags the method
// is public and not static.
std::optional<std::string> caption(const JavaRole& role, const std::string& name,
                                   const std::string& descriptor, int flags = 0x0001) {
    return role.event(JavaMember(name, descriptor, flags, {}));
}

}  // namespace

TEST(JavaRoleTest, TablesAreTheRowsAsPrinted) {
    const auto& rows = JavaRole::catalogRows();
    // The sizes must agree before the loop, which uses one index for both tables and would
    // otherwise read past the end of the shorter one.
    ASSERT_EQ(rows.size(), expectedCatalog.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, expectedCatalog[i].label) << i;
        EXPECT_EQ(rows[i].family, expectedCatalog[i].family) << i;
        EXPECT_EQ(rows[i].key, expectedCatalog[i].key) << i;
        // Looking the key up with at throws when it is absent, so each row is also shown to be
        // reachable by its class name.
        const JavaRole& role = JavaRole::catalog().at(rows[i].key);
        EXPECT_TRUE(role.cosmic);
        // A catalog role names the platform class it was recognised by, which here is the row's
        // own key.
        EXPECT_EQ(role.evidence, rows[i].key);
    }
    // The catalog is keyed by class name, so a repeated key would leave it smaller than the table.
    // With 49 rows and 49 entries all keys are distinct.
    EXPECT_EQ(JavaRole::catalog().size(), 49u);
    // A weak key is only a fallback: a class that matches one takes a more specific role when its
    // ancestors offer it. The SalesBill case below shows both outcomes.
    EXPECT_EQ(JavaRole::weakKeys(),
              (std::vector<std::string>{"kd.bos.form.plugin.AbstractFormPlugin",
                                        "kd.bos.form.plugin.IFormPlugin", "kd.bos.list.plugin.IListPlugin"}));
    // These tables are compared whole and in order, so a moved row fails just like a changed text.
    EXPECT_EQ(JavaRole::springRows(), expectedSpring);
    EXPECT_EQ(JavaRole::shortLabels(), expectedShort);
    EXPECT_EQ(JavaRole::convertRows(), expectedConvert);
    EXPECT_EQ(JavaRole::writebackRows(), expectedWriteback);
    EXPECT_EQ(JavaRole::contexts(), expectedContexts);
}

TEST(JavaRoleTest, FixtureClassesResolve) {
    std::map<std::string, JavaClass> archive;
    for (const char* path : {"com/acme/BaseBill.class", "com/acme/SalesBill.class", "com/acme/FormOnly.class",
                             "com/acme/OrderService.class", "com/acme/Order.class"}) {
        JavaClass c = classAt(QString::fromLatin1(path));
        // The key is copied before the class is moved from, since emplace only forwards references
        // and the map's pair initialises its key first.
        archive.emplace(c.name, std::move(c));
    }
    // Returns a pointer into the map, or null for a class outside the archive, as with the
    // platform's own base classes. The pointers stay valid because the map is not changed after
    // the loop above.
    const JavaRole::Lookup lookup = [&](const std::string& name) -> const JavaClass* {
        const auto it = archive.find(name);
        return it == archive.end() ? nullptr : &it->second;
    };
    // The weak list key comes first, but the abstract base in the archive leads to the bill plug-in.
    const auto sales = JavaRole::resolve(archive.at("com.acme.SalesBill"), lookup);
    // The lines below read through the optional, so the test has to stop here if no role was
    // found.
    ASSERT_TRUE(sales);
    EXPECT_EQ(sales->label, "单据插件");
    EXPECT_EQ(sales->family, "form");
    // The evidence is the platform class that decided the role, not the archive's own base class
    // through which it was reached.
    EXPECT_EQ(sales->evidence, "kd.bos.bill.AbstractBillPlugIn");
    // This label has no row in the short label table, so the ending 插件 is simply cut off.
    EXPECT_EQ(sales->shortLabel(), "单据");
    EXPECT_EQ(sales->context(),
              std::optional<std::string>("查看对应表单的根节点和插件配置，关注绑定、控件及字段事件。"));
    // Without the base class in the archive only the weak key remains.
    const auto alone = JavaRole::resolve(archive.at("com.acme.SalesBill"), {});
    // The empty lookup is a valid argument and means that no other class is known. The class's own
    // parent and interface names are still examined.
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->label, "列表插件");

    const auto form = JavaRole::resolve(archive.at("com.acme.FormOnly"), lookup);
    ASSERT_TRUE(form);
    // The two catalog rows with this label both have weak keys, so a weak match does give a role
    // when nothing more specific turns up.
    EXPECT_EQ(form->label, "动态表单插件");
    EXPECT_EQ(form->family, "form");

    const auto service = JavaRole::resolve(archive.at("com.acme.OrderService"), lookup);
    ASSERT_TRUE(service);
    // Compares all four fields. The last one is false because the role comes from a Spring
    // annotation, whereas each catalog role has it set to true.
    EXPECT_EQ(*service, (JavaRole{"Service", "spring", "org.springframework.stereotype.Service", false}));
    EXPECT_EQ(service->shortLabel(), "Service");
    EXPECT_FALSE(service->context());

    // A class with no known ancestor, interface or annotation gets no role at all, not a default
    // one.
    EXPECT_FALSE(JavaRole::resolve(archive.at("com.acme.Order"), lookup));

    // Captions of the plug-in's methods: an instance method, a static one and the constructor.
    const JavaClass& bill = archive.at("com.acme.SalesBill");
    // Keyed by name alone, so of several overloads the last would remain. Reading with at below
    // also fails the test if the parser lost one of the methods.
    std::map<std::string, std::optional<std::string>> captions;
    for (const JavaMember& m : bill.members) captions[m.name] = sales->event(m);
    EXPECT_EQ(captions.at("afterBindData"), std::optional<std::string>("数据绑定完成后"));
    EXPECT_EQ(captions.at("beforeBindData"), std::nullopt);
    EXPECT_EQ(captions.at("<init>"), std::nullopt);
    EXPECT_EQ(captions.at("propertyChanged"), std::nullopt);
}

TEST(JavaRoleTest, ResolutionEdgeCases) {
    const JavaRole::Lookup none = {};
    // A dash stands for no role, so a failed resolution shows up as a readable difference instead
    // of a read through an empty optional.
    auto label = [](const std::optional<JavaRole>& r) { return r ? r->label : std::string("-"); };
    // The parent key and the interface key are both weak, so strength cannot decide between them.
    // The superclass is expected to win over the interface.
    EXPECT_EQ(label(JavaRole::resolve(synthetic("a.A", "kd.bos.form.plugin.AbstractFormPlugin",
                                                {"kd.bos.list.plugin.IListPlugin"}),
                                      none)),
              "动态表单插件");
    // A platform role, weak or not, wins over Spring annotations.
    EXPECT_EQ(label(JavaRole::resolve(synthetic("a.B", std::nullopt, {"kd.bos.form.plugin.IFormPlugin"},
                                                {"org.springframework.stereotype.Service"}),
                                      none)),
              "动态表单插件");
    // Cycles end.
    std::map<std::string, JavaClass> loop = {{"a.X", synthetic("a.X", "a.Y")},
                                             {"a.Y", synthetic("a.Y", "a.X")}};
    const JavaRole::Lookup cyclic = [&](const std::string& n) -> const JavaClass* {
        auto it = loop.find(n);
        return it == loop.end() ? nullptr : &it->second;
    };
    // The walk goes from a.Z to a.X, then a.Y, then back to a.X. It has to notice the repetition
    // and end without a role, or it would never return.
    EXPECT_FALSE(JavaRole::resolve(synthetic("a.Z", "a.X"), cyclic));
    // Here the starting class names itself as its parent, so the start of the walk must count as
    // visited too or the cycle must be caught further on.
    EXPECT_FALSE(JavaRole::resolve(synthetic("a.X", "a.X"), cyclic));
    // An unknown annotation in front must be skipped and not end the search.
    EXPECT_EQ(label(JavaRole::resolve(
                  synthetic("a.S", std::nullopt, {},
                            {"x.Other", "org.springframework.boot.autoconfigure.SpringBootApplication"}),
                  none)),
              "Spring Boot");
}

TEST(JavaRoleTest, CaptionsAndShortLabelsTable) {
    // For form roles the whole signature counts: afterBindData needs java.util.EventObject as its
    // argument, a void result and an instance method. The table below breaks one of these
    // conditions at a time. The cases keep pointers to these roles, so the catalog has to outlive
    // the table.
    const JavaRole& form = JavaRole::catalog().at("kd.bos.form.plugin.AbstractFormPlugin");
    // A conversion method needs both a row in the table and an argument class named after it:
    // initVariable goes with InitVariableEventArgs. With the argument Other it has no caption, and
    // customStep has none either, because a fitting argument cannot replace the missing row.
    const JavaRole& convert = JavaRole::catalog().at("kd.bos.entity.botp.plugin.AbstractConvertPlugIn");
    const JavaRole& writeback = JavaRole::catalog().at("kd.bos.entity.botp.plugin.AbstractWriteBackPlugIn");
    // doCustomService is captioned only when it returns a class named ApiResult. The same
    // arguments with an Object result give nothing.
    const JavaRole& api = JavaRole::catalog().at("kd.bos.bill.AbstractBillWebApiPlugin");
    // The tree and list roles receive the same treeNodeClick method, and only the tree role
    // captions it. The family therefore takes part in the choice, not just the signature.
    const JavaRole& tree = JavaRole::catalog().at("kd.bos.list.plugin.AbstractTreeListPlugin");
    const JavaRole& list = JavaRole::catalog().at("kd.bos.list.plugin.AbstractListPlugin");
    // Two kinds of query share a name and are told apart by the second argument and the result
    // together: Object with DataSet reads report data, String with List builds tree nodes. The
    // mixed pair, Object with List, matches neither.
    const JavaRole& data = JavaRole::catalog().at("kd.bos.entity.report.AbstractReportListDataPlugin");
    // Uses a method that the form role does caption, to show that a Spring role has no plug-in
    // captions.
    const JavaRole spring{"Service", "spring", "org.springframework.stereotype.Service", false};
    // In the flags, 0x0009 is public (0x0001) plus static (0x0008).
    struct Case {
        const JavaRole* role;
        const char* name;
        const char* descriptor;
        int flags;
        const char* expect;  // nullptr: none
    };
    const Case cases[] = {
        {&form, "afterBindData", "(Ljava/util/EventObject;)V", 0x0001, "数据绑定完成后"},
        {&form, "afterBindData", "(Ljava/util/EventObject;)V", 0x0009, nullptr},
        {&form, "afterBindData", "(Lother/EventObject;)V", 0x0001, nullptr},
        {&form, "afterBindData", "(Ljava/util/EventObject;)I", 0x0001, nullptr},
        {&form, "propertyChanged", "(Lkd/bos/PropertyChangedArgs;)V", 0x0001, "字段值变化时"},
        {&convert, "initVariable", "(Lkd/InitVariableEventArgs;)V", 0x0001, "初始化转换变量"},
        {&convert, "initVariable", "(Lkd/Other;)V", 0x0001, nullptr},
        {&convert, "customStep", "(Lkd/CustomStepEventArgs;)V", 0x0001, nullptr},
        {&convert, "afterBuildQueryParemeter", "(Lkd/AfterBuildQueryParemeterEventArgs;)V", 0x0001,
         "生成查询参数后"},
        {&writeback, "preparePropertys", "(Lkd/PreparePropertysEventArgs;)V", 0x0001, "准备反写字段"},
        {&api, "doCustomService", "(Ljava/util/Map;)Lkd/ApiResult;", 0x0001, "处理自定义 API 请求"},
        {&api, "doCustomService", "(Ljava/util/Map;)Ljava/lang/Object;", 0x0001, nullptr},
        {&tree, "treeNodeClick", "(Lkd/TreeNodeEvent;)V", 0x0001, "点击树节点时"},
        {&list, "treeNodeClick", "(Lkd/TreeNodeEvent;)V", 0x0001, nullptr},
        {&list, "listRowClick", "(Lkd/ListRowClickEvent;)V", 0x0001, "单击列表行"},
        {&data, "query", "(Lkd/ReportQueryParam;Ljava/lang/Object;)Lkd/DataSet;", 0x0001, "读取报表数据"},
        {&data, "query", "(Lkd/ReportQueryParam;Ljava/lang/String;)Ljava/util/List;", 0x0001,
         "构造报表树节点"},
        {&data, "query", "(Lkd/ReportQueryParam;Ljava/lang/Object;)Ljava/util/List;", 0x0001, nullptr},
        {&spring, "afterBindData", "(Ljava/util/EventObject;)V", 0x0001, nullptr},
    };
    for (const Case& c : cases) {
        const auto got = caption(*c.role, c.name, c.descriptor, c.flags);
        // The null test comes first because a string must not be constructed from a null pointer.
        EXPECT_EQ(got, c.expect ? std::optional<std::string>(c.expect) : std::nullopt)
            << c.role->label << " " << c.name << c.descriptor;
    }
    // Fields never have captions.
    EXPECT_FALSE(form.event(JavaMember("afterBindData", "I", 0x0001, {})));

    // Covers both ways to a short label: 调度, API and 移动F7 come from the table, while 高级打印 and 水印
    // are left after cutting the ending.
    const std::pair<const char*, const char*> shorts[] = {
        {"kd.bos.print.core.plugin.AbstractPrintSeniorPlugin", "高级打印"},
        {"kd.bos.schedule.executor.AbstractTask", "调度"},
        {"kd.bos.bill.AbstractBillWebApiPlugin", "API"},
        {"kd.bos.form.plugin.list.AbstractMobF7Plugin", "移动F7"},
        {"kd.bos.form.plugin.IWaterMarkPlugin", "水印"},
    };
    for (const auto& [key, expect] : shorts)
        EXPECT_EQ(JavaRole::catalog().at(key).shortLabel(), expect) << key;
    // A label with neither a table row nor the ending 插件 is returned unchanged.
    EXPECT_EQ((JavaRole{"Spring Boot", "spring", "x", false}).shortLabel(), "Spring Boot");
}
