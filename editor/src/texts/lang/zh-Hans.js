// Simplified Chinese entries of the page's text tables (see ../tables.js for the keys and English).

export const consentTexts = {
  title: '帮助我们提升品质。',
  body: '是否允许我们向 Brisomade 发送匿名诊断数据以及崩溃/内部错误报告？',
  privacy: '我们绝不会发送音频、音乐数据或个人信息。',
  settings: '您之后可以在设置面板中更改此设置。',
  allow: '允许',
  deny: '不发送',
};

export const settingsTexts = {
  dialog: { title: '设置', close: '关闭' },
  preset: { autoSnap: '切换预设时执行 Auto Snap' },
  language: { title: '语言', system: '跟随系统' },
  oversampling: {
    title: '过采样',
    customFactor: '自定义倍数',
    filterOrder: '滤波器阶数',
    help: [
      '以更高的采样率运行削波器的内部处理，减少削波产生的混叠失真。',
      '倍数越高，混叠越少，但 CPU 占用也越高。',
      '与 ADAA 搭配使用，可实现非常高效的抗混叠。',
    ],
  },
  adaa: {
    title: 'ADAA',
    help: [
      'ADAA（Anti-Derivative Antialiasing，反导数抗混叠）能以很低的处理开销减少混叠失真。',
      '与过采样搭配使用，效果更佳。',
      '通常建议保持开启。',
    ],
  },
  supportFile: {
    title: '支持文件',
    generate: '生成',
    confirmTitle: '生成支持文件',
    confirmBody:
      'Quorvane 将生成一个支持用的 zip 文件并打开其所在文件夹。向 Brisomade 报告问题时，请将其附加到您的支持邮件中。',
    includedTitle: '包含',
    includedItems: ['最近的 Quorvane 日志文件', '受支持的 DAW、插件宿主和扫描程序最近的崩溃与无响应报告（如有）'],
    excludedTitle: '不包含',
    excludedItems: ['音频、音乐或工程数据'],
    cancel: '取消',
    confirmGenerate: '生成',
    generating: '正在生成',
    help: '报告问题时，请将支持文件（Quorvane Support.zip）附加到邮件中。',
    privacy: '该文件不会自动上传。您可以在发送前查看其内容。',
  },
  diagnostics: {
    title: '匿名诊断数据',
    help: '向 Brisomade 发送匿名诊断数据以及崩溃/内部错误报告。绝不会发送音频、音乐数据或个人信息。',
  },
};

export const autoSnapHelpTexts = [
  '切换预设时是否执行 Snap Adjust。',
  'Snap Adjust 根据最近 4 秒的峰值历史和目标削减量进行反向计算，同时设置输入增益、阈值和饱和度。',
];

export const snapAdjustNoticeTexts = '输入信号过小，无法执行 Snap Adjust。';

export const snapAdjustMenuLabelTexts = 'Snap Adjust 预设';

export const controlsPanelTexts = { expand: '展开控件', collapse: '收起控件' };
