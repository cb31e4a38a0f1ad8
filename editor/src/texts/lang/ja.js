// Japanese entries of the page's text tables (see ../tables.js for the keys and English).

export const consentTexts = {
  title: '品質向上にご協力ください。',
  body: '匿名の診断データと、クラッシュ／内部エラーのレポートを Brisomade に送信してもよろしいですか？',
  privacy: 'オーディオ、音楽データ、個人情報は一切送信しません。',
  settings: 'この設定は後から設定パネルで変更できます。',
  allow: '協力する',
  deny: '送信しない',
};

export const settingsTexts = {
  dialog: { title: '設定', close: '閉じる' },
  preset: { autoSnap: 'プリセット切替時 Auto Snap' },
  language: { title: '言語', system: 'システム' },
  oversampling: {
    title: 'オーバーサンプリング',
    customFactor: 'カスタム倍率',
    filterOrder: 'フィルター次数',
    help: [
      'クリッパー内部の処理を高いサンプルレートで行い、クリッピングで生じるエイリアシングを低減します。',
      '倍率を上げるほどエイリアシングは減りますが、CPU 負荷は増えます。',
      'ADAA と組み合わせると、非常に効率よくエイリアシングを抑えられます。',
    ],
  },
  adaa: {
    title: 'ADAA',
    help: [
      'ADAA（Anti-Derivative Antialiasing）は、少ない処理負荷でエイリアシングを低減します。',
      'オーバーサンプリングと組み合わせると、効果がさらに高まります。',
      '通常はオンのままにしておくことをおすすめします。',
    ],
  },
  supportFile: {
    title: 'サポートファイル',
    generate: '作成',
    confirmTitle: 'サポートファイルを作成',
    confirmBody:
      'Quorvane がサポート用の zip ファイルを作成し、そのフォルダーを開きます。Brisomade に問題を報告する際は、サポート宛てのメールに添付してください。',
    includedTitle: '含まれるもの',
    includedItems: [
      '最近の Quorvane ログファイル',
      '対応する DAW、プラグインホスト、スキャナーの最近のクラッシュ／ハングレポート（ある場合）',
    ],
    excludedTitle: '含まれないもの',
    excludedItems: ['オーディオ、音楽、プロジェクトのデータ'],
    cancel: 'キャンセル',
    confirmGenerate: '作成',
    generating: '作成中',
    help: '問題を報告する際は、サポートファイル（Quorvane Support.zip）をメールに添付してください。',
    privacy: 'ファイルが自動でアップロードされることはありません。送信前に内容を確認できます。',
  },
  diagnostics: {
    title: '匿名の診断データ',
    help: '匿名の診断データと、クラッシュ／内部エラーのレポートを Brisomade に送信します。オーディオ、音楽データ、個人情報が送信されることはありません。',
  },
};

export const autoSnapHelpTexts = [
  'プリセットを切り替えたときに Snap Adjust を適用するかどうかを設定します。',
  'Snap Adjust は、直近 4 秒間のピーク履歴と目標リダクション量から逆算して、入力ゲイン、スレッショルド、サチュレーションを同時に設定します。',
];

export const snapAdjustNoticeTexts = '入力レベルが小さすぎるため、Snap Adjust を実行できませんでした。';

export const snapAdjustMenuLabelTexts = 'Snap Adjust プリセット';

export const controlsPanelTexts = { expand: 'コントロールを開く', collapse: 'コントロールを閉じる' };
