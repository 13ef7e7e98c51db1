// The icon set of projects, folders and connections.
import {
  Box,
  Briefcase,
  Bug,
  Building,
  Cable,
  Camera,
  Cloud,
  Code,
  Container,
  Cpu,
  Database,
  Factory,
  Flag,
  Flame,
  FlaskConical,
  Folder,
  FolderOpen,
  FolderSync,
  FolderUp,
  GitBranch,
  Globe,
  HardDrive,
  Heart,
  House,
  Key,
  Laptop,
  Layers,
  Leaf,
  Lock,
  type LucideIcon,
  Monitor,
  Network,
  Package,
  Radio,
  Rocket,
  Router,
  Server,
  Shield,
  SquareChevronRight,
  Star,
  Terminal,
  Wifi,
  Wrench,
  Zap,
} from "lucide-react";

export const kIcons: Record<string, LucideIcon> = {
  folder: Folder,
  "folder-open": FolderOpen,
  server: Server,
  terminal: Terminal,
  database: Database,
  cloud: Cloud,
  monitor: Monitor,
  laptop: Laptop,
  router: Router,
  network: Network,
  "hard-drive": HardDrive,
  cpu: Cpu,
  container: Container,
  box: Box,
  package: Package,
  layers: Layers,
  globe: Globe,
  wifi: Wifi,
  radio: Radio,
  cable: Cable,
  shield: Shield,
  lock: Lock,
  key: Key,
  factory: Factory,
  building: Building,
  house: House,
  briefcase: Briefcase,
  code: Code,
  "git-branch": GitBranch,
  bug: Bug,
  flask: FlaskConical,
  wrench: Wrench,
  rocket: Rocket,
  zap: Zap,
  flame: Flame,
  leaf: Leaf,
  star: Star,
  heart: Heart,
  flag: Flag,
  camera: Camera,
  "folder-sync": FolderSync,
  "folder-up": FolderUp,
  "square-chevron": SquareChevronRight,
};
export const kIconNames = Object.keys(kIcons);

export const kPalette = [
  "#c5c5c5",
  "#e8ab53",
  "#f14c4c",
  "#f48771",
  "#dcdcaa",
  "#89d185",
  "#4ec9b0",
  "#3794ff",
  "#b180d7",
  "#d670d6",
];

/** An icon by name; an unknown one falls back, and that to server. */
export function NodeIcon(props: {
  icon?: string;
  fallback: string;
  color?: string;
  image?: string;
  size?: number;
}) {
  const size = props.size ?? 16;
  if (props.image)
    return <img src={props.image} width={size} height={size} alt="" className="node-image" />;
  const Icon = (props.icon && kIcons[props.icon]) || kIcons[props.fallback] || Server;
  return <Icon size={size} strokeWidth={1.75} color={props.color} aria-hidden="true" />;
}
