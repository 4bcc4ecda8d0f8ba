// Every text the program shows, defined once. Sources are UTF-8; the window turns them into
// QString, texts for the device library are converted to the 8-bit code page at the call.
#pragma once

namespace TL_Consts {

// Window and title
inline constexpr char sAppTitle[] = "TL-310 发卡器接口测试软件";
// A printf format, unlike the texts with %1, which QString::arg fills. The two kinds cannot be
// exchanged: 1.01 gives "-Ver 1.01" here, while arg would find no place to fill.
inline constexpr char sVersionFmt[] = "-Ver %.2f";
inline constexpr double kProgramVersion = 1.01;
inline constexpr char sDesignCaption[] = "TL-310 接口测试软件";
inline constexpr char sFontName[] = "宋体";
inline constexpr char sSimulatorPanel[] = "模拟发卡器";
// Names of the status panel and its progress bar for assistive tools.
inline constexpr char sStatusPanelName[] = "状态栏";
inline constexpr char sProgressName[] = "进度";
// The status panel: the connection, and the outcome of the last card, sector or batch action.
inline constexpr char sStatusConnectedFmt[] = "已联机: %1, %2 bps, 机号 %3, %4";
inline constexpr char sStatusDisconnected[] = "未联机";
inline constexpr char sOutcomeWrittenFmt[] = "写卡成功: %1 %2";
inline constexpr char sOutcomeNotWritten[] = "写卡: 未写卡";
inline constexpr char sOutcomeReadFmt[] = "读卡: %1 %2";
inline constexpr char sOutcomeNoCard[] = "读卡: 未读到卡";
inline constexpr char sOutcomeSerialFmt[] = "序列号: %1";
inline constexpr char sOutcomeNoSerial[] = "序列号: 未读到卡";
// The blocks done come before the total: 3 of 4 reads "成功 3 块, 共 4 块". sOutcomeSectorsFmt keeps
// the same order for sectors.
inline constexpr char sOutcomeStepsFmt[] = "%1: 成功 %2 块, 共 %3 块";
inline constexpr char sOutcomeSectorsFmt[] = "%1: 成功 %2 个扇区, 共 %3 个";
inline constexpr char sOutcomeResultFmt[] = "%1: %2";

// Pages
inline constexpr char sPageConnection[] = "联机操作";
inline constexpr char sPageSingleSector[] = "发卡操作";
inline constexpr char sPageMultiSectors[] = "IC卡扇区读写";
inline constexpr char sPageBatch[] = "批量发卡";

// Connection page
inline constexpr char sGroupConnect[] = "联机";
inline constexpr char sLblComPort[] = "通讯端口:";
inline constexpr char sComPortFmt[] = "COM%d";
inline constexpr char sLblComRate[] = "通讯速率:";
inline constexpr char sLblModel[] = "机型";
inline constexpr char sModelAuto[] = "自动";
inline constexpr char sLblClockId[] = "机号:";
// The text calls the limits hexadecimal, so %2 and %3 must be formatted in base 16 before they are
// put in: 255 passed as a plain number would read as "255" instead of "ff".
inline constexpr char sClockIdRangeFmt[] = "机号“%1”超出范围: 应为十六进制 %2 到 %3。";
inline constexpr char sGroupCommon[] = "常用操作";
inline constexpr char sModelsFile[] = "Models.ini";

// Card-issuing page
inline constexpr char sGroupSectorChoice[] = "扇区选择";
inline constexpr char sLblCardType[] = "IC卡类型:";
inline constexpr char sCardTypeS50[] = "Mifare 1 S50卡";
inline constexpr char sCardTypeLine[] = "Mifare Line卡";
inline constexpr char sLblSector[] = "使用扇区及块编号:";
// Sector first, then block, both unsigned: 1 and 2 give "第 1 扇区, 第 2 块".
inline constexpr char sSectorItemFmt[] = "第 %u 扇区, 第 %u 块";
// Two entries in one text, parted by \r\n. Splitting at \n alone would leave a \r at the end of
// the first.
inline constexpr char sLineItems[] = "数据区 2,3,A,B 页\r\n数值区4, 5 页";
inline constexpr char sLblPassword[] = "使用密码选择:";
inline constexpr char sPasswordA[] = "密码 A";
inline constexpr char sPasswordB[] = "密码 B";
inline constexpr char sGroupKeys[] = "密码";
inline constexpr char sLblDevicePwd[] = "IC卡设备密码:";
inline constexpr char sLblCardPwdA[] = "IC卡密码A:";
inline constexpr char sLblCardPwdB[] = "IC卡密码B:";
// Twelve hexadecimal digits, the form that sCheckKeyANotKeyText and sCheckKeyBNotKeyText ask of a
// card key; a default of another form would be one those messages complain about.
inline constexpr char sDefaultKey[] = "3A5C7E91B2D4";
inline constexpr char sGroupSingleCard[] = "单张发卡";
inline constexpr char sLblCardStyle[] = "卡号格式";
inline constexpr char sStyleStandard[] = "标准IC卡格式";
inline constexpr char sStyleLong[] = "长IC卡号格式";
inline constexpr char sStyleNewPos[] = "新消费机IC卡格式";
// The inner blanks stretch two characters to the width of four, as in 充值次数. Here they are four
// ASCII spaces, in sLblMoney two full-width ones; both come out equal where an ASCII space is half
// a character wide. A search for 卡号 does not find this label.
inline constexpr char sLblCardNo[] = "卡    号：";
inline constexpr char sLblName[] = "姓    名：";
inline constexpr char sLblMoney[] = "金　　额：";
inline constexpr char sLblTimes[] = "充值次数：";
inline constexpr char sLblOverPwd[] = "超额消费密码：";
inline constexpr char sGroupGroupCheck[] = "   允许打卡分组";
inline constexpr char sLblGroupStation[] = "分组位置：";
// Items "第 0 字节", "第 1 字节" … "第 15 字节"; "第 6 字节" is the default choice.
inline constexpr char sGroupStationFmt[] = "第 %d 字节";
inline constexpr char sGroupStationMany[] = "多对多分组专用存储块";
inline constexpr char sLblGroupId[] = "组　　别：";
inline constexpr char sBtnSerialNo[] = "序列号";

// Sector page
inline constexpr char sGroupS50[] = "Mifare One S50";
inline constexpr char sLblSectNo[] = "第       扇区";
inline constexpr char sLblSect0[] = "第 0 块:";
inline constexpr char sLblSect1[] = "第 1 块:";
inline constexpr char sLblSect2[] = "第 2 块:";
// In a Mifare Classic 1K sector the fourth block, number 3, is the trailer with both keys and the
// access bits; blocks 0 to 2 hold data.
inline constexpr char sLblSect3[] = "第 3 块(密码):";
inline constexpr char sGroupCardInit[] = "IC卡初始化";

// Batch page
inline constexpr char sLblListFile[] = "卡号列表文件:";
inline constexpr char sDefaultListFile[] = "List.txt";
inline constexpr char sSelFileHint[] = "选择文件";
// The letter after & becomes the Alt shortcut and is underlined. Two active controls of one window
// with the same letter make the shortcut ambiguous, so check the other captions before changing a
// letter.
inline constexpr char sBtnReadFile[] = "读取(&R)";
inline constexpr char sGroupCardList[] = "卡号列表";
inline constexpr char sCardListCaptionFmt[] = "卡号列表 (%d/ %d)";
inline constexpr char sColCardNo[] = "卡号";
inline constexpr char sColEmployeeNo[] = "工号";
inline constexpr char sColName[] = "姓名";
inline constexpr char sGroupBatchControl[] = "发卡控制";
inline constexpr char sLblBrushSpace[] = "发卡时间间隔(秒):";
inline constexpr char sLblOverTime[] = "发卡超时间(秒):";
// Four pairs of description and pattern parted by |, with ; between the patterns of a pair.
// Operator::openFileName takes Qt's ";;" form, where the patterns stand in brackets with blanks
// between them, so this text has to be converted before it goes there.
inline constexpr char sOpenDialogFilter[] =
    "卡号列表文件 (*.lst,*.txt)|*.lst;*.txt|列表文件 (*.lst)|*.lst|文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*";
inline constexpr char sOpenDialogDefaultExt[] = "*.txt;*.lst";

// Action categories and captions
inline constexpr char sCatConnection[] = "联机操作";
inline constexpr char sCatCardInfo[] = "IC卡信息";
inline constexpr char sCatSector[] = "IC卡扇区操作";
// The same words stand in sPageBatch and sRecordActionBatch. The constants are independent:
// renaming the page changes neither the category nor the word meant for the record.
inline constexpr char sCatBatch[] = "批量发卡";
inline constexpr char sActConnect[] = "联机";
inline constexpr char sActDisConnect[] = "脱机";
inline constexpr char sActSetBaudRate[] = "修改波特率";
inline constexpr char sActSetManagerCard[] = "修改管理卡";
inline constexpr char sActSetDevicePwd[] = "修改设备密码";
inline constexpr char sActExit[] = "退出(&X)";
inline constexpr char sActReadCardInfo[] = "读卡(&R)";
inline constexpr char sActWriteCardInfo[] = "写卡(&W)";
inline constexpr char sActCardInfoClear[] = "IC卡信息块初始化";
// On a Mifare Classic card block 0 of sector 0 holds the maker's data and cannot be rewritten,
// while a password block holds keys and access bits. Writing plain data over the latter could lock
// the sector.
inline constexpr char sInfoBlockNotData[] = "所选信息块不是数据块 (块 0 或密码块), 不能初始化. 请在发卡页选择信息块.";
inline constexpr char sActClearSect[] = "扇区初始化";
inline constexpr char sActSetSectPwd[] = "扇区密码修改";
inline constexpr char sActClearCard[] = "整IC卡初始化";
inline constexpr char sActSetCardPwd[] = "整IC卡密码修改";
inline constexpr char sActSectRead[] = "整扇区读取";
inline constexpr char sActSectWrite[] = "整扇区写入";
inline constexpr char sActChooseFile[] = "选取卡号列表文件";
inline constexpr char sActStartWriteCard[] = "开始批量发卡";

// Message boxes
inline constexpr char sCaptionWarning[] = "警告";
inline constexpr char sCaptionError[] = "错误";
inline constexpr char sCaptionQuestion[] = "确认";
// CaptionForFlags also gives this caption for flags without an icon, so a bare MB_OK box is headed
// 提示.
inline constexpr char sCaptionInfo[] = "提示";
// ShowResult adds this straight after the operation's name, with nothing between: "联机" becomes
// "联机错误". Operation names therefore need no trailing blank or punctuation.
inline constexpr char sResultError[] = "错误";
inline constexpr char sResultOk[] = "成功";
inline constexpr char sDone[] = "完成";

// Hint window
inline constexpr char sHintsCaption[] = "提示";
inline constexpr char sHintsDesignText[] = "内容";
inline constexpr char sPresentCard[] = "请刷卡";
inline constexpr char sHintsSecondsLeftFmt[] = "还剩 %1 秒";

// Connection
inline constexpr char sPortInvalid[] = "COM%d 端口无效或正在使用. ";
// The port is decimal, the machine number hexadecimal with at least two lower-case digits: port 3
// and machine 10 give "COM3 端口 0a 机".
inline constexpr char sNoAnswer[] = "无法联接 COM%d 端口 %.2x 机. ";
inline constexpr char sModelUnknown[] = "机型无法识别, 请手动选择. ";
inline constexpr char sSetBlock[] = "设置读写扇区";
inline constexpr char sSetDevicePwdOp[] = "修改IC卡设备密码";
inline constexpr char sConnectFirst[] = "请先联机";
// The %1.2f is a printf number of width 1 with two decimals, not a place for QString::arg, which
// would replace its %1 and leave ".2f" behind. Two texts and 1.5 print as the texts joined without
// a blank, then " 1.50".
inline constexpr char sModelTextFmt[] = " %s%s %1.2f";

// Maintenance
inline constexpr char sBaudCaption[] = "波特率";
inline constexpr char sBaudPrompt[] = "请输入新的波特率:   ";
inline constexpr char sManagerCaption[] = "管理卡";
inline constexpr char sManagerPrompt[] = "请输入管理卡号: ";
inline constexpr char sChDevPwdCaption[] = "更改设备密码";
inline constexpr char sLblOldPw[] = "原设备密码:";
inline constexpr char sLblNewPw[] = "设备新密码:";
inline constexpr char sLblRpNewPw[] = "确认新密码:";
inline constexpr char sHintOldPw[] = "请输入原设备密码";
inline constexpr char sHintNewPw[] = "请输入新设备密码";
inline constexpr char sHintRpNewPw[] = "请重新输入新设备密码";
inline constexpr char sBtOK[] = "确定(&O)";
inline constexpr char sHintBtOK[] = "确认口令更改";
inline constexpr char sBtCancel[] = "取消(&C)";
inline constexpr char sHintBtCancel[] = "取消口令更改";
// Standard buttons where Qt's Chinese translation is missing
inline constexpr char sButtonOk[] = "确定";
inline constexpr char sButtonCancel[] = "取消";
// A Chinese label has no Latin letter to underline, so the letter follows in brackets. Y and N are
// the keys Qt's "&Yes" and "&No" use, so they stay the same whether the translation or this text
// labels the button.
inline constexpr char sButtonYes[] = "是(&Y)";
inline constexpr char sButtonNo[] = "否(&N)";
inline constexpr char sButtonClose[] = "关闭";
inline constexpr char sButtonSave[] = "保存";
inline constexpr char sButtonOpen[] = "打开";
inline constexpr char sPwdMismatch[] = "你两次输入的密码不一致, 请重新输入. ";

// Card issuing
inline constexpr char sMoneyNegative[] = "卡金额不支持负数.";
inline constexpr char sMoneyTooLarge[] = "卡金额最大不能超过 %g 元";
inline constexpr char sTimesTooLarge[] = "充值次数必须小于等于 %d";
inline constexpr char sCardNoNotNumber[] = "\"标准卡格式\"卡号必须是数字, 要发非数字卡号请使用\"长IC卡号格式\"";
inline constexpr char sCardNoTooLarge[] = "卡号数据字大太.";
// Once its keys are rewritten, a sector opens only with the new ones, so a mistyped or forgotten
// key can make it unusable; hence the question first.
inline constexpr char sConfirmKeyRewrite[] = "确定要改写IC卡当前扇区密码吗?可能会导致IC卡不可用,是否继续?";
inline constexpr char sWriteRetry[] = "写卡错误, 是否重试?";
inline constexpr char sGroupSector0[] = "0 区不能写卡组别信息, 请选择其它区.";
inline constexpr char sGroupWriteFailed[] = "写卡组别错误";
inline constexpr char sGroupReadFailed[] = "不能读卡组别错误";

// Sectors
inline constexpr char sSectNoRange[] = "扇区号必须在 0-15 之间.";
inline constexpr char sReadBlockFmt[] = "读IC卡第 %d 扇区第 %d 块";
inline constexpr char sWriteBlockFmt[] = "写IC卡第 %d 扇区第 %d 块";
// Names the sector alone, since the password block's place within a sector is fixed;
// sWriteBlockFmt needs the block as well.
inline constexpr char sWriteTrailerFmt[] = "写IC卡第 %d 扇区密码块";
inline constexpr char sSectReadDone[] = "读扇区读取完成.";
inline constexpr char sSectWriteDone[] = "整扇区写入完成.";
inline constexpr char sBlockTextShort[] = "输入的块内容长度不够";
inline constexpr char sClearSectDone[] = "整扇区初始化完成.";
inline constexpr char sClearCardDone[] = "整IC卡初始化完成.";

// Batch
inline constexpr char sBatchQuestionFmt[] = "写卡号: %s\r\n姓名: %s\r\n是否写卡? ";

// Batch: the card list checked before a run, the status of each row, the summary at the end
inline constexpr char sColStatus[] = "状态";
inline constexpr char sStatusWritten[] = "已写卡";
inline constexpr char sStatusSkipped[] = "已跳过";
inline constexpr char sStatusFailed[] = "写卡失败";
inline constexpr char sStatusNotReached[] = "未处理";
// %s takes a char pointer, in UTF-8 when QString::asprintf fills it. Passing a QString itself
// through the variable arguments is undefined behaviour, so convert it and keep the bytes alive
// during the call.
inline constexpr char sCardJustWrittenFmt[] = "这张卡刚写过 (卡号 %s), 请换卡";
// The counts go in as written, skipped, failed. All three are plain %d, so the compiler cannot
// notice two of them swapped.
inline constexpr char sBatchSummaryFmt[] = "批量发卡结束: 写卡 %d 张, 跳过 %d 张, 失败 %d 张";
inline constexpr char sCheckCaption[] = "卡号列表检查";
// First row, last row, then the number of rows with problems: 1, 50 and 3 say that 3 of the rows 1
// to 50 have one.
inline constexpr char sCheckIntroFmt[] = "卡号列表第 %d 行至第 %d 行中, 有 %d 行存在问题. 仍然开始批量发卡吗?";
inline constexpr char sCheckListName[] = "存在问题的行";
inline constexpr char sCheckColRow[] = "行号";
inline constexpr char sCheckColProblem[] = "问题";
inline constexpr char sCheckNotANumber[] = "卡号不是数字";
// The limit is written into the text: 1048575 is 2^20 - 1, the largest number 20 bits hold, so
// 1048576 is the first one it describes as too large. A changed limit must be changed here too.
inline constexpr char sCheckTooLarge[] = "卡号大于 1048575";
inline constexpr char sCheckCardNoTooLongFmt[] = "卡号超过 %d 个字符, 所选卡号格式存不下";
// The single-card box: a style chosen that holds a shorter card number than the one typed.
inline constexpr char sCardNoCutFmt[] = "卡号 %1 超过 %2 个字符, 已截为 %3";
inline constexpr char sCheckDuplicateFmt[] = "卡号与第 %d 行重复";
// The quotation marks round the ? are escaped because a bare one would end the literal.
inline constexpr char sCheckNameNotGb2312[] = "姓名含有 GB2312 没有的字, 写到卡上会成为 \"?\"";
// The limit counts characters, not bytes. A Chinese character takes two bytes in GB2312, so room
// for 8 bytes is to be given here as 4.
inline constexpr char sCheckNameTooLongFmt[] = "姓名超过 %d 个字";
inline constexpr char sCheckKeyANotKeyText[] = "IC卡密码A不是 12 位十六进制数字 (0-9, A-F)";
inline constexpr char sCheckKeyBNotKeyText[] = "IC卡密码B不是 12 位十六进制数字 (0-9, A-F)";
inline constexpr char sCheckKeysRow[] = "密码";
// Unlike sCheckIntroFmt this puts no question: with keys that cannot be written the batch may not
// start at all, so it does not suit a box that offers to go on.
inline constexpr char sCheckIntroKeys[] = "批量发卡的IC卡密码不能写到卡上, 不能开始批量发卡. 请改正密码后再开始.";
inline constexpr char sCheckProblemSeparator[] = "; ";
inline constexpr char sCheckStart[] = "仍然开始(&S)";
inline constexpr char sCheckStop[] = "停止(&T)";

// The record of cards written
inline constexpr char sRecordFileName[] = "CardRecord.csv";
inline constexpr char sLblRecordFile[] = "发卡记录:";
inline constexpr char sRecordSerial[] = "记录卡序列号";
inline constexpr char sActOpenRecordFolder[] = "打开发卡记录所在文件夹";
inline constexpr char sRecordActionSingle[] = "单张写卡";
inline constexpr char sRecordActionBatch[] = "批量发卡";
// Ends in a question whose yes means going on without a record, so the box needs an answer that
// refuses as well.
inline constexpr char sRecordWriteFailed[] = "无法写入发卡记录文件“%1”。%2\n是否继续而不记录?";
inline constexpr char sRecordStoppedIssuing[] =
    "发卡记录无法写入, 已停止单张写卡. 请检查发卡记录文件, 重新联机后再写卡.";

// The platform's own error texts (conversion and file errors), worded for this program.
inline constexpr char sInvalidInteger[] = "“%1”不是有效的整数值。";
inline constexpr char sInvalidFloat[] = "“%1”不是有效的浮点数值。";
// %1 is the file name, %2 the reason. Filling them with chained arg calls would mistake a "%2"
// inside the file name for the second place; the two-argument arg(name, reason) fills both in one
// pass.
inline constexpr char sFileOpenError[] = "无法打开文件“%1”。%2";
inline constexpr char sFileReadError[] = "无法读取文件“%1”。%2";
inline constexpr char sTextNotDecodable[] = "内容无法按系统代码页 %1 转换.";
inline constexpr char sSettingsWriteError[] = "无法写入设置文件“%1”。%2";
inline constexpr char sSettingsNotText[] = "它不是文本格式的设置文件。";
inline constexpr char sSettingsNotRead[] = "启动时未能读取该文件, 为免覆盖其中的设置, 不写入。";
// The settings file keeps one setting a line. A line break inside a value would start a new line,
// and the rest could be read back as a setting of its own.
inline constexpr char sSettingsLineBreak[] = "设置的名称或值含有换行符。";
inline constexpr char sVendorLoadError[] = "无法加载设备库“%1”：%2\n将使用模拟发卡器。";
// The second line announces that the simulator takes over, so this text and sVendorLoadError fit
// only where the program then really switches to it.
inline constexpr char sVendorMissingFunction[] = "设备库“%1”缺少函数 %2。\n将使用模拟发卡器。";
// The maker's Windows library under Wine, and the serial ports Wine offers it.
inline constexpr char sWine64Missing[] =
    "设备库“%1”是 64 位 Windows 程序库，需要 Wine 才能使用。\n请以管理员身份安装软件包 wine64：\n"
    "    apt install wine64\n将使用模拟发卡器。";
// The order of the commands matters: apt learns of i386 packages only at an update made after the
// architecture was added, and without that wine32 is not found.
inline constexpr char sWine32Missing[] =
    "设备库“%1”是 32 位 Windows 程序库，需要 32 位的 Wine 才能使用。\n请以管理员身份依次执行：\n"
    "    dpkg --add-architecture i386\n    apt update\n    apt install wine32\n将使用模拟发卡器。";
inline constexpr char sWineOtherMachine[] = "设备库“%1”不是为 x86 处理器编译的 Windows 程序库，无法使用。\n将使用模拟发卡器。";
inline constexpr char sWineNoHost[] = "找不到运行设备库“%1”所需的宿主程序 %2，请重新安装本程序。\n将使用模拟发卡器。";
inline constexpr char sWinePrefixCreating[] = "正在为设备库准备 Wine 环境（首次使用，约需数秒）…";
// Takes the library, the operation and the cause. The last line tells the operator that the
// connection is gone, so the text belongs to failures after which it has been dropped.
inline constexpr char sBridgeFailed[] = "设备库“%1”在执行 %2 时出错：%3\n已断开与发卡器的连接，请重新联机。";
// The causes the program side of the bridge finds, each with its figure, and where the host's log is.
inline constexpr char sBridgeTimedOut[] = "%1 秒内没有应答";
// A process that ends by itself leaves an exit code, one that is killed leaves a signal number
// instead. The two figures mean different things, hence the separate text for signals;
// sBridgeEnded gives no figure.
inline constexpr char sBridgeExited[] = "宿主程序意外退出 (退出码 %1)";
inline constexpr char sBridgeKilled[] = "宿主程序意外退出 (被信号 %1 终止)";
inline constexpr char sBridgeEnded[] = "宿主程序意外退出";
// The bracket names a likely cause: whatever a library prints to the host's standard output lands
// among the frames of the answers and spoils them.
inline constexpr char sBridgeBadFrame[] = "宿主程序的应答不是有效的数据帧 (设备库可能在宿主程序的标准输出上写了数据)";
inline constexpr char sBridgeCodecError[] = "宿主程序的应答与调用不符，或参数超出长度限制 (%1)";
inline constexpr char sBridgeNotStarted[] = "宿主程序未能启动：%1 (%2)";
inline constexpr char sBridgeStepCreatePrefix[] = "无法创建 Wine 环境";
inline constexpr char sBridgeStepWritePorts[] = "无法把串口映射写入 Wine 环境";
inline constexpr char sBridgeStepStartWine[] = "无法运行 Wine";
inline constexpr char sBridgeStepGreeting[] = "宿主程序拒绝了连接";
// Begins with its own line break, so it can be added directly to the end of another message.
inline constexpr char sBridgeLog[] = "\n日志: %1";
// A mapped device that cannot be opened, found before the library is asked to open its port.
inline constexpr char sPortDeviceMissing[] = "COM%1 映射到的设备 %2 不存在 (未插入?)";
// Linux presents serial ports as character devices. A path that exists but leads to a plain file,
// a directory or a disk is what this text is for; a path that does not exist has
// sPortDeviceMissing.
inline constexpr char sPortDeviceNotChar[] = "COM%1 映射到的设备 %2 不是字符设备 (不是串口?)";
// Port, device and user name, in that order. A new group membership counts only from the next
// login, which is why the text ends by asking for one.
inline constexpr char sPortDeviceNoAccess[] =
    "当前用户无权读写 COM%1 映射到的设备 %2。\n请以管理员身份把用户加入 dialout 组：\n    usermod -aG dialout %3\n然后重新登录。";
// What the library's host reports, in sBridgeFailed's %3.
inline constexpr char sHostAccessViolation[] = "访问冲突 %1";
inline constexpr char sHostDivideByZero[] = "除以零 %1";
inline constexpr char sHostStackOverflow[] = "栈溢出 %1";
inline constexpr char sHostIllegalInstruction[] = "非法指令 %1";
inline constexpr char sHostException[] = "异常 %1";
inline constexpr char sHostOverrun[] = "%1 写出了缓冲区（%2 字节）";
inline constexpr char sHostMissingFunction[] = "设备库缺少函数 %1";
inline constexpr char sHostMissingDll[] = "无法加载设备库：找不到它所需的 %1";
inline constexpr char sHostCannotLoad[] = "无法加载设备库（%1）";
// Both the version and the operation table are shown for each side, host first. Equal versions
// with different tables would otherwise look like a contradiction.
inline constexpr char sHostOtherBuild[] = "宿主程序与本程序版本不符（宿主程序：版本 %1，操作表 %2；本程序：版本 %3，操作表 %4）";
inline constexpr char sHostOtherVersion[] = "宿主程序与本程序版本不符（%1）";
inline constexpr char sHostBadCall[] = "宿主程序无法解读调用（%1）";
inline constexpr char sHostOtherError[] = "宿主程序报告错误 %1（%2）";
// The record of device calls: the window, its file and its log beside the settings
inline constexpr char sMenuDeviceCalls[] = "设备调用记录(&L)...";
inline constexpr char sDeviceCallsTitle[] = "设备调用记录";
inline constexpr char sDeviceCallsShowKeys[] = "显示密钥";
inline constexpr char sDeviceCallsToFile[] = "写入文件";
inline constexpr char sDeviceCallsClear[] = "清除";
inline constexpr char sDeviceCallsSave[] = "保存...";
inline constexpr char sDeviceCallsFilter[] = "操作:";
inline constexpr char sDeviceCallsAllOps[] = "(全部)";
inline constexpr char sDeviceCallsCountFmt[] = "%1 条";
inline constexpr char sDeviceCallsColTime[] = "时间";
inline constexpr char sDeviceCallsColOp[] = "操作";
inline constexpr char sDeviceCallsColArgs[] = "参数";
inline constexpr char sDeviceCallsColOutputs[] = "输出";
inline constexpr char sDeviceCallsColResult[] = "结果";
inline constexpr char sDeviceCallsColErrCode[] = "GetRecentErrCode";
inline constexpr char sDeviceCallsColDuration[] = "耗时(毫秒)";
// A fixed twelve asterisks, as many as a card key has digits, so the masked text tells nothing
// about the key it stands for.
inline constexpr char sDeviceCallsMasked[] = "************";
inline constexpr char sDeviceCallsThrewFmt[] = "出错: %1";
// Qt's file dialog reads the patterns from the brackets, so they are more than a remark: changing
// them changes which files are listed. Several filters are joined with ";;".
inline constexpr char sDeviceCallsFilterText[] = "文本文件 (*.txt)";
inline constexpr char sDeviceCallsFilterCsv[] = "CSV 文件 (*.csv)";
// Carries no extension, as the two filters above offer .txt and .csv; sDeviceCallsLogName is a
// complete file name.
inline constexpr char sDeviceCallsDefaultName[] = "DeviceCalls";
inline constexpr char sDeviceCallsSaveFailedFmt[] = "无法保存文件“%1”：%2";
inline constexpr char sDeviceCallsLogName[] = "DeviceCalls.log";
inline constexpr char sDeviceCallsLogFailedFmt[] =
    "无法写入设备调用记录文件“%1”：%2\n此后的调用不再写入该文件，其他操作不受影响。";
inline constexpr char sMenuPortMap[] = "串口映射(&M)...";
inline constexpr char sMenuPortMapSimulated[] = "串口映射(&M) (模拟发卡器不用)";
inline constexpr char sPortMapNotForSimulator[] = "模拟发卡器不经过串口, 串口映射只对厂商的 Windows 设备库有效.";
inline constexpr char sPortMapTitle[] = "串口映射";
inline constexpr char sPortMapHint[] = "为 COM 端口指定 Linux 串口设备（如 /dev/ttyUSB0），留空表示不使用该端口。";
inline constexpr char sPortMapForeignPrefix[] =
    "设备库运行在 WINEPREFIX 指定的 Wine 环境 %1 中：该环境的串口由您自己设置，这里的映射不会写入其中，"
    "只用于联机前检查设备。";
inline constexpr char sPortMapItemFmt[] = "COM%1 → %2";
// "/dev/ttyUSB0" meets the rule; "ttyUSB0" lacks the leading slash and a path with a blank in it
// fails as well.
inline constexpr char sPortMapBadPath[] = "“%1”不是有效的串口设备路径：应为以 / 开头的绝对路径，只含英文字母、数字和符号，不含空格、引号和反斜杠。";
// This text and the two after it end by saying that the mapping was saved, so they are warnings
// for after a successful save. sPortMapBadPath makes no such promise.
inline constexpr char sPortMapMissing[] = "串口设备 %1 现在不存在（设备未连接？）。映射已保存。";
inline constexpr char sPortMapNotChar[] = "%1 不是字符设备（不是串口？）。映射已保存。";
inline constexpr char sPortMapNoAccess[] =
    "当前用户无法读写串口设备 %1。\n请以管理员身份把用户加入 dialout 组：\n    usermod -aG dialout %2\n然后重新登录。映射已保存。";
// The upper limit keeps the time in milliseconds within a signed 32-bit integer: 2147483 s is
// 2147483000 ms, below 2147483647, while 2147484 s would already exceed it.
inline constexpr char sIntervalInvalid[] = "发卡时间间隔和发卡超时间必须是 0 到 2147483 之间的整数秒数。";

// Settings file: section and keys
inline constexpr char sIniSection[] = "Device";
// The sKey names are what stands in the operators' settings files. A changed name, even in a blank
// or underscore as in "Device Password" or "Clock_id", would no longer find the value saved under
// the old one.
inline constexpr char sKeyComPort[] = "ComPort";
// The serial-port map: a section of its own, keys COM1 .. COM16, values Linux device paths.
inline constexpr char sPortsSection[] = "Ports";
inline constexpr char sKeyBaudRate[] = "BaudRate";
inline constexpr char sKeyClockId[] = "Clock_id";
inline constexpr char sKeyBlock[] = "Block";
inline constexpr char sKeyDevicePassword[] = "Device Password";
inline constexpr char sKeyCardPasswordA[] = "IC Card Password A";
inline constexpr char sKeyCardPasswordB[] = "IC Card Password B";
inline constexpr char sKeyCardStyle[] = "IC Card Style";
inline constexpr char sKeyGroupCheck[] = "Group Check";
inline constexpr char sKeyGroupStation[] = "Group Station";
inline constexpr char sKeyRecordSerial[] = "Record Card Serial";
inline constexpr char sKeyDeviceCallsLog[] = "Device Calls Log";

// Simulator window and the virtual-card file
inline constexpr char sSimTitle[] = "模拟发卡器";
inline constexpr char sSimGroupState[] = "发卡器状态";
inline constexpr char sSimLblPort[] = "通讯端口:";
inline constexpr char sSimLblBaud[] = "通讯速率:";
inline constexpr char sSimLblMachineNo[] = "机号:";
inline constexpr char sSimLblModel[] = "机型:";
inline constexpr char sSimLblPassword[] = "设备密码:";
inline constexpr char sSimShowPassword[] = "显示";
inline constexpr char sSimLblClockMode[] = "时钟模式:";
inline constexpr char sSimLblManagerCard[] = "管理卡:";
inline constexpr char sSimLblConnected[] = "联机状态:";
inline constexpr char sSimPortFmt[] = "COM%1";
// The reader's own rate comes first and the port's second. The text is for the case where they
// differ and the reader therefore gives no answer.
inline constexpr char sSimPortBaudFmt[] = "%1 (端口为 %2, 发卡器不应答)";
// The 0x is literal, so %1 must arrive as hexadecimal digits: a mode of 16 passed as a plain
// number would read 0x16 instead of 0x10.
inline constexpr char sSimClockModeFmt[] = "0x%1, A=%2, B=%3";
inline constexpr char sSimConnected[] = "已联机";
// The state between the other two: an open port alone does not count as connected.
inline constexpr char sSimPortOnly[] = "端口已打开, 未联机";
inline constexpr char sSimDisconnected[] = "未联机";
inline constexpr char sSimModelNewer[] = "%1 (新型号)";
inline constexpr char sSimModelOlder[] = "%1 (旧型号)";
inline constexpr char sSimModelHint[] = "更改机型后, 主窗口重新联机才生效.";
inline constexpr char sSimGroupCards[] = "虚拟卡";
inline constexpr char sSimColReader[] = "读卡器";
inline constexpr char sSimColSerial[] = "序列号";
inline constexpr char sSimColCardNo[] = "卡号";
inline constexpr char sSimColName[] = "姓名";
inline constexpr char sSimOnReader[] = "● 在读卡器上";
inline constexpr char sSimNewBlank[] = "新建空白卡";
inline constexpr char sSimNewSystem[] = "新建本系统卡";
inline constexpr char sSimPutOn[] = "放到读卡器上";
inline constexpr char sSimTakeOff[] = "从读卡器取下";
inline constexpr char sSimRemove[] = "删除卡";
inline constexpr char sSimConfirmRemove[] = "删除序列号为 %1 的虚拟卡吗?";
inline constexpr char sSimGroupBlocks[] = "卡内容";
inline constexpr char sSimGroupBlocksFmt[] = "卡内容 (序列号 %1)";
inline constexpr char sSimColBlock[] = "块";
inline constexpr char sSimColData[] = "数据";
inline constexpr char sSimColMeaning[] = "访问条件 (A、B: 所需密钥)";
inline constexpr char sSimSectorFmt[] = "第 %1 扇区";
inline constexpr char sSimBlockFmt[] = "块 %1";
// Follows the order of the bytes in a sector trailer: six of key A, four of access bits, six of
// key B, sixteen in all.
inline constexpr char sSimTrailerFmt[] = "密钥A %1 | 控制位 %2 | 密钥B %3";
inline constexpr char sSimManufacturer[] = "厂商块, 不可写";
inline constexpr char sSimRecordBlock[] = "持卡人记录";
// Each place takes one of the four short texts sSimKeyAOrB to sSimNobody. A typical value block
// gives "读: A或B, 写: B, 加值: B, 减值: A或B".
inline constexpr char sSimDataRights[] = "读: %1, 写: %2, 加值: %3, 减值: %4";
// Key A has a right to write but none to read, because a Mifare Classic card never gives it out.
inline constexpr char sSimTrailerRights[] = "密钥A 写: %1; 控制位 读: %2, 写: %3; 密钥B 读: %4, 写: %5";
// The card stores each access bit twice, once inverted. Where the two disagree it refuses all
// access to the sector, including the write that could repair it.
inline constexpr char sSimAccessBroken[] = "控制位自相矛盾, 本扇区已锁死";
inline constexpr char sSimKeyAOrB[] = "A或B";
inline constexpr char sSimKeyAOnly[] = "A";
inline constexpr char sSimKeyBOnly[] = "B";
inline constexpr char sSimNobody[] = "禁止";
// Here %3 is the new name of the damaged file; in sSimCardFileKept %3 is the reason why renaming
// failed. The two texts therefore cannot share their arguments.
inline constexpr char sSimCardFileSetAside[] =
    "虚拟卡文件“%1”已损坏, 无法读取: %2\n原文件已改名为“%3”保留, 模拟发卡器使用默认的卡和设置。";
inline constexpr char sSimCardFileKept[] =
    "虚拟卡文件“%1”已损坏, 无法读取: %2\n该文件也无法改名 (%3), 为免覆盖它, 本次运行不保存虚拟卡。";
inline constexpr char sSimCardFileNotOurs[] = "它不是虚拟卡文件。";
inline constexpr char sSimCardFileVersion[] = "不支持的格式版本 %1。";
inline constexpr char sSimCardFileBadLine[] = "第 %1 行有误。";
inline constexpr char sSimCardFileTruncated[] = "文件不完整。";
inline constexpr char sSimCardFileTooLarge[] = "文件过大。";
inline constexpr char sSimCardSaveError[] = "无法保存虚拟卡文件“%1”: %2";
// Points back to sSimCardFileKept: with the damaged file still in its place, saving would
// overwrite it.
inline constexpr char sSimSavingOff[] = "本次运行不保存虚拟卡 (见启动时的提示)。";

// Whole-card data: the window, its files and the access conditions in words
inline constexpr char sWholeCard[] = "整卡数据";
inline constexpr char sWholeRead[] = "整卡读取";
inline constexpr char sWholeSave[] = "保存…";
inline constexpr char sWholeOpen[] = "打开…";
inline constexpr char sWholeWrite[] = "写入卡";
inline constexpr char sWholeCompare[] = "比较";
inline constexpr char sWholeCompareFile[] = "与文件比较…";
inline constexpr char sWholeCompareCard[] = "与读卡器上的卡比较";
inline constexpr char sWholeWithTrailers[] = "同时写入各扇区的密码块 (第 3 块)";
inline constexpr char sWholeTable[] = "整卡各块内容";
inline constexpr char sWholeProgress[] = "进度";
inline constexpr char sWholeRowFmt[] = "第 %1 扇区 第 %2 块";
inline constexpr char sWholeColText[] = "文本";
inline constexpr char sWholeColMeaning[] = "说明";
inline constexpr char sWholeUnread[] = "未读出";
// A value block holds its number three times, once inverted, and an address byte beside it. The
// text ends in "; " so that another can follow directly.
inline constexpr char sWholeValueFmt[] = "数值块: %1 (地址 %2); ";
inline constexpr char sWholeTrailerFmt[] = "密钥A %1 | 控制位 %2 | 密钥B %3: %4";
inline constexpr char sWholeReadingFmt[] = "正在读取第 %1 扇区…";
inline constexpr char sWholeWritingFmt[] = "正在写入第 %1 扇区…";
inline constexpr char sWholeReadDone[] = "整卡读取完成.";
inline constexpr char sWholeUnreadSectorsFmt[] = "未能读出的扇区: %1";
inline constexpr char sWholeWriteDone[] = "整卡写入完成.";
inline constexpr char sWholeNoDump[] = "还没有整卡数据: 请先读卡或打开文件.";
inline constexpr char sWholeNothingToWrite[] = "没有可写入的块.";
// A heading for lines made with sWholeRefusedFmt. One refused password block stops the whole
// write, data blocks included, so the card is not left partly changed.
inline constexpr char sWholeRefusedHead[] = "以下扇区的密码块不能写入, 本次什么也不写:";
inline constexpr char sWholeRefusedFmt[] = "第 %1 扇区: %2";
// %1 counts data blocks and %2 is either empty or sWholeConfirmTrailersFmt. A full 1K dump gives
// at most 47: 16 sectors of 3 data blocks are 48, less block 0 of sector 0.
inline constexpr char sWholeConfirmWriteFmt[] =
    "将把当前整卡数据写入读卡器上的卡:\n%1 个数据块 (从不写第 0 扇区第 0 块)%2.\n是否继续?";
// Starts with a comma and a line break because it is set into %2 of sWholeConfirmWriteFmt right
// after the closing bracket.
inline constexpr char sWholeConfirmTrailersFmt[] = ",\n以及第 %1 扇区的密码块 (密钥和控制位)";
inline constexpr char sWholeSameFile[] = "两份数据完全相同.";
inline constexpr char sWholeDiffFmt[] = "有 %1 个块不同 (已用红色标出).";
// The differing blocks named after the count, the first few of them.
inline constexpr char sWholeDiffBlocksFmt[] = "%1\n%2";
inline constexpr char sWholeDiffMore[] = "…";
inline constexpr char sWholeOpenedFmt[] = "已打开: %1";
inline constexpr char sWholeSavedFmt[] = "已保存: %1";
inline constexpr char sWholeComparedFmt[] = "比较对象: %1";
inline constexpr char sWholeCardOnReader[] = "读卡器上的卡";
// Every access bit has an inverted copy in the trailer: a 1 needs a 0 there. A mismatch locks the
// sector for good, so it has to be found before the write; the card gives no second chance.
inline constexpr char sAccessInconsistent[] = "控制位不一致 (反码不符), 写入卡后本扇区将永久锁死";
// Milder than a locked sector: the data may stay usable, but the access bits would allow no
// further change of keys.
inline constexpr char sAccessNotRekeyable[] = "写入后密钥将无法再修改";
inline constexpr char sAccessNotWritable[] = "写入后有数据块将无法再写入, 控制位也无法再修改";
inline constexpr char sAccessPartlyUnread[] = "密码块未完整读出";
// A card never gives key A when its trailer is read, so those bytes are not the key. Writing them
// back as if they were would change the key.
inline constexpr char sAccessKeyAUnread[] = "密钥A 未读出 (读卡时卡不给出密钥A)";
// The patterns are parted by blanks inside the brackets, as Qt expects. DumpFormatForSave falls
// back on the chosen filter when the extension does not settle the format, so the filter texts
// must stay distinct.
inline constexpr char sDumpFilterRaw[] = "二进制整卡数据 (*.mfd *.bin *.dump)";
inline constexpr char sDumpFilterEml[] = "模拟器文本 (*.eml)";
inline constexpr char sDumpFilterJson[] = "JSON 整卡数据 (*.json)";
inline constexpr char sDumpFilterSectorText[] = "扇区文本 (*.txt)";
inline constexpr char sDumpFilterNfc[] = "NFC 设备文件 (*.nfc)";
inline constexpr char sDumpFilterAll[] = "所有文件 (*)";
// A plain 1024-byte file has no mark for an unread byte, so such bytes become zeros that look like
// real data afterwards. That is why the operator is asked before saving.
inline constexpr char sDumpZeroFilledFmt[] = "以下扇区未完整读出, 在这种格式中将以 0 填充: %1.\n是否仍然保存?";
inline constexpr char sDumpSaveFailedFmt[] = "无法保存文件“%1”: %2";
inline constexpr char sDumpOpenFailedFmt[] = "无法打开文件“%1”: %2";
inline constexpr char sDumpErrEmpty[] = "文件是空的。";
inline constexpr char sDumpErrTooLargeFmt[] = "文件过大 (%1 字节), 不是整卡数据。";
inline constexpr char sDumpErrNotADump[] =
    "它不是可识别的整卡数据文件 (可用: 1024 字节二进制、.eml、JSON、扇区文本、NFC 设备文件)。";
// 16 sectors of 4 blocks of 16 bytes make 1024. With no header or marks in such a file, its size
// is what can be checked.
inline constexpr char sDumpErrWrongSizeFmt[] = "文件大小为 %1 字节; 二进制整卡数据必须正好是 1024 字节。";
inline constexpr char sDumpErrBadLineFmt[] = "第 %1 行格式有误。";
// One line for each block: 16 sectors of 4 blocks make 64.
inline constexpr char sDumpErrLineCountFmt[] = ".eml 文件应有 64 行块数据, 此文件有 %1 行。";
// A block is 16 bytes, and two hexadecimal digits for each make 32.
inline constexpr char sDumpErrBadBlockFmt[] = "第 %1 块的内容不是 32 位十六进制数。";
// %1 is the line and %2 the block or sector met a second time; taking either copy silently could
// hide a damaged file.
inline constexpr char sDumpErrDuplicateFmt[] = "第 %1 行: 块或扇区 %2 重复出现。";
inline constexpr char sDumpErrNotClassic1K[] = "文件中不是 Mifare 1 S50 (1K) 卡的数据。";
inline constexpr char sDumpErrBadJsonFmt[] = "JSON 格式有误或缺少 \"blocks\" (第 %1 行附近)。";
inline constexpr char sDumpErrFileType[] = "JSON 文件不是 Mifare 1 卡的数据 (FileType 应为 \"mfc v2\")。";
inline constexpr char sDumpErrNoBlocks[] = "文件中没有任何块的数据。";
inline constexpr char sSimImport[] = "导入…";
inline constexpr char sSimExport[] = "导出…";
// File name first, then the card's serial number. The bracket tells what an import leaves alone:
// the maker's block and bytes the file marks as unread.
inline constexpr char sSimConfirmImportFmt[] =
    "用文件“%1”中的数据替换序列号为 %2 的虚拟卡的内容吗?\n(厂商块和文件中未读出的字节保持不变)";

} // namespace TL_Consts
