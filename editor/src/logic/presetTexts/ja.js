// Japanese preset descriptions and target lines (target lines with the ASCII hyphen).

/** @type {Readonly<Record<string, import('../presetTexts.js').PresetText>>} */
export const texts = {
  'initial-state': {
    description: ['すべてのコントロールが初期値になった、プラグインの初期状態です。'],
  },
  'gentle-peak-shave': {
    description: [
      'マスターやミックスバス向け。突出したピークだけを削り、それ以外は透明なまま保ちます。',
      '広いソフトニーが、耳障りな歪みを加えずにトランジェントを抑えます。',
      'リミッターの前に挿すと、リミッターの負担を軽くできます。',
    ],
    targetGainReduction: '目標GR: -1 dB から -3 dB',
  },
  'drum-punch': {
    description: [
      'ドラムバスにパラレルでブレンドし、キット全体にパンチとアタックを加えます。',
      '強めに処理した信号を、Dry/Wet で原音の下に混ぜ込みます。',
    ],
    targetGainReduction: '目標GR: -5 dB から -7 dB',
  },
  'club-kick-impact': {
    description: [
      'EDM、テクノ、ハウスのキックをミックスの前面に押し出します。',
      'タイトなニーでピークをカットしながら、アタックとサブの重みを保ちます。',
    ],
    targetGainReduction: '目標GR: -3 dB から -6 dB',
  },
  'snare-snap': {
    description: [
      'スネア単体のトラックに、スナップ感と鋭いアタックを加えます。',
      'タイトなニーとドライ信号のミックスが、アタックの輪郭を保ちます。',
    ],
    targetGainReduction: '目標GR: -6 dB から -8 dB',
  },
  'bass-fattener': {
    description: [
      'ベースやシンセベースに音楽的な倍音を加えます。',
      'Dry/Wet を下げたパラレル設定で、低域をそのまま保ちつつ中域の密度を高めます。',
    ],
    targetGainReduction: '目標GR: -4 dB から -6 dB',
  },
  'vocal-smoother': {
    description: [
      'ボーカル向けの、自然でなめらかなピークコントロールです。',
      'コンプレッサーの前に置く、極めて広いソフトニー。Pre-Comp Tamer よりも穏やかに効きます。',
    ],
    targetGainReduction: '目標GR: -1 dB から -3 dB',
  },
  'pre-comp-tamer': {
    description: [
      'コンプレッサー前の下処理に。',
      '鋭いトランジェントを丸めることで、後段のコンプレッサーがよりスムーズに動作します。',
      '広いソフトニーは、ボーカル、ギター、シンセに適しています。',
    ],
    targetGainReduction: '目標GR: -1 dB から -4 dB',
  },
  'hard-slam': {
    description: [
      '信号を強くドライブして、攻撃的な歪みと音圧を生み出す特殊効果です。',
      'エレクトロニックやトラップのドラムに。',
    ],
    targetGainReduction: '目標GR: -8 dB から -12 dB',
  },
  'master-safety': {
    description: [
      'マスターチェーンの最終段に置くセーフティバルブです。',
      '0 dBFS でハードクリップし、Output Gain で出力を -0.1 dB に保ちます。正確なピーク管理のため、オーバーサンプリングはオフです。',
    ],
    targetGainReduction: '目標GR: 0 dB から -1 dB',
  },
};
