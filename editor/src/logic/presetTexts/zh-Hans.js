// Simplified Chinese preset descriptions and target lines.

/** @type {Readonly<Record<string, import('../presetTexts.js').PresetText>>} */
export const texts = {
  'initial-state': {
    description: ['插件的初始状态，所有控件均为默认值。'],
  },
  'gentle-peak-shave': {
    description: [
      '专为母带和混音总线设计：只削去最高的峰值，其余部分保持通透。',
      '宽阔的软拐点可驯服瞬态，而不会引入刺耳的失真。',
      '将其放在限制器之前，可减轻限制器的负担。',
    ],
    targetGainReduction: '目标 GR：−1 dB 至 −3 dB',
  },
  'drum-punch': {
    description: ['在鼓总线上以并行方式混入，为整套鼓增添冲击力和起音。', '通过 Dry/Wet 将重度处理的信号混入原始信号之下。'],
    targetGainReduction: '目标 GR：−5 dB 至 −7 dB',
  },
  'club-kick-impact': {
    description: ['将 EDM、Techno 和 House 的底鼓推到混音前方。', '紧凑的拐点削去峰值，同时保留起音和超低频的分量。'],
    targetGainReduction: '目标 GR：−3 dB 至 −6 dB',
  },
  'snare-snap': {
    description: ['用于单独的军鼓音轨：增添清脆感和锐利的起音。', '紧凑的拐点与混入的干信号共同保留起音的轮廓。'],
    targetGainReduction: '目标 GR：−6 dB 至 −8 dB',
  },
  'bass-fattener': {
    description: ['为贝斯和合成器贝斯增添富有音乐性的谐波。', '降低 Dry/Wet 的并行设置可完整保留低频，并增加中频的密度。'],
    targetGainReduction: '目标 GR：−4 dB 至 −6 dB',
  },
  'vocal-smoother': {
    description: ['为人声提供自然、平滑的峰值控制。', '放在压缩器之前的极宽软拐点；比 Pre-Comp Tamer 更加温和。'],
    targetGainReduction: '目标 GR：−1 dB 至 −3 dB',
  },
  'pre-comp-tamer': {
    description: [
      '压缩器之前的预处理。',
      '将尖锐的瞬态修圆，让后级压缩器工作得更加平顺。',
      '宽阔的软拐点适合人声、吉他和合成器。',
    ],
    targetGainReduction: '目标 GR：−1 dB 至 −4 dB',
  },
  'hard-slam': {
    description: ['一种特殊效果：强力推动信号，带来激进的失真和压迫感。', '适用于电子音乐和 Trap 的鼓组。'],
    targetGainReduction: '目标 GR：−8 dB 至 −12 dB',
  },
  'master-safety': {
    description: [
      '放在母带链路最末端的安全阀。',
      '在 0 dBFS 处硬削波，并通过 Output Gain 将输出保持在 −0.1 dB；为实现精确的峰值管理，过采样处于关闭状态。',
    ],
    targetGainReduction: '目标 GR：0 dB 至 −1 dB',
  },
};
